#pragma once
// A ring buffer of per-layer work items keyed by layer index. The slicer keeps only a window of layers alive:
// each buffer holds as many items as the stages that read them still need, and a new id takes the slot of
// the id put capacity new ids earlier.
#include <QString>
#include <QVector>

template<class T> class FIFO
{
public:
    static constexpr int freeId = -999999;

    QVector<T> items;
    QVector<int> ids;
    int cursor = 0; // the slot last written

    FIFO() = default;
    explicit FIFO(int capacity) { setCapacity(capacity); }

    // capacity fresh items, every slot free, cursor at slot 0.
    void setCapacity(int capacity)
    {
        items = QVector<T>(capacity);
        ids = QVector<int>(capacity, freeId);
        cursor = 0;
    }

    int capacity() const { return ids.size(); }

    // The slot of id; a new id takes the next slot, which keeps what its previous user left in it.
    T &put(int id)
    {
        const int i = ids.indexOf(id);
        if (i >= 0)
            return items[i];
        if (ids.isEmpty())
            throw QString("FIFO.put(): no capacity for ID:%1").arg(id);
        cursor = (cursor + 1) % ids.size();
        ids[cursor] = id;
        return items[cursor];
    }

    T &get(int id)
    {
        const int i = ids.indexOf(id);
        if (i < 0)
            throw QString("FIFO.get(): Item not found ID:%1").arg(id);
        return items[i];
    }

    bool contains(int id) const { return ids.contains(id); }
};
