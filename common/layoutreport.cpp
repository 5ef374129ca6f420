/*
 * Writes where the visible named widgets inside each top-level window stand to one text file per
 * window. A single Reporter, owned by the application object, sees widget events through an
 * application-wide filter. An event that may change the layout, or a changed list of areas, asks
 * for a pass, which runs later from the event loop. The pass walks each window's widget tree,
 * builds its text and writes the file only when the text differs from the last one written. While
 * no Reporter exists, setAreas does nothing.
 */
#include "common/layoutreport.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QHash>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

namespace layoutreport {

namespace {

QByteArray rectText(const QRect &r)
{
    return QByteArray::number(r.x()) + ' ' + QByteArray::number(r.y()) + ' ' + QByteArray::number(r.width()) + ' ' +
           QByteArray::number(r.height());
}

// Watches every widget event that can move a widget, and rewrites the files of the windows once the events of
// the moment have been handled.
class Reporter : public QObject
{
public:
    explicit Reporter(const QString &folder) : folder(folder) { QDir().mkpath(folder); }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::LayoutRequest:
        case QEvent::ParentChange:
        case QEvent::WinIdChange:
            if (object->isWidgetType())
                schedule();
            break;
        default:
            break;
        }
        // False lets the event go on to its widget; true would swallow it for the whole
        // application.
        return false;
    }

    void setAreas(QWidget *widget, const Areas &list)
    {
        auto found = areas.find(widget);
        // An empty list for a widget without an entry counts as unchanged too, so a widget that
        // has no areas never causes a pass.
        if (found != areas.end() ? *found == list : list.isEmpty())
            return;
        // The map holds the bare pointer as a key, so the entry must go with its widget: a later
        // widget at the same address would otherwise take over the old areas.
        if (found == areas.end())
            connect(widget, &QObject::destroyed, this, [this, widget] { areas.remove(widget); });
        if (list.isEmpty())
            areas.remove(widget);
        else
            areas.insert(widget, list);
        schedule();
    }

private:
    void schedule()
    {
        if (pending)
            return;
        // However many events come before the timer fires, they share one pass. The flag is
        // cleared before writing, so a change made during the pass asks for another.
        pending = true;
        QTimer::singleShot(0, this, [this] {
            pending = false;
            writeAll();
        });
    }

    void writeAll()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            // A window not yet made on the display has no id to be found by.
            const WId id = window->internalWinId();
            if (!id)
                continue;
            const QSize minimum = window->minimumSize();
            QByteArray text = "window " + QByteArray::number(window->width()) + ' ' +
                              QByteArray::number(window->height()) + ' ' + QByteArray::number(minimum.width()) + ' ' +
                              QByteArray::number(minimum.height()) + '\n';
            if (window->isVisible())
                addChildren(text, window, window, QString());
            if (written.value(id) == text)
                continue;
            // The text is remembered only after a successful commit, so a file that could not be
            // written is tried again on the next pass.
            QSaveFile file(QDir(folder).filePath(QString::number(id) + ".layout"));
            if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
                written.insert(id, text);
        }
    }

    void addChildren(QByteArray &text, const QWidget *window, const QWidget *parent, const QString &path)
    {
        for (QObject *object : parent->children()) {
            if (!object->isWidgetType())
                continue;
            auto *widget = static_cast<QWidget *>(object);
            // Its own windows (dialogs) report themselves.
            if (widget->isWindow() || !widget->isVisible())
                continue;
            const QString name = widget->objectName();
            // An unnamed widget hands its parent's path on: "panel" holding an unnamed box holding
            // "ok" gives "panel/ok". The walk starts with an empty path, so the window's own name
            // is not part of it.
            const QString widgetPath = name.isEmpty() ? path : path.isEmpty() ? name : path + '/' + name;
            const QPoint origin = widget->mapTo(window, QPoint(0, 0));
            if (!name.isEmpty())
                text += widgetPath.toUtf8() + ' ' + rectText(QRect(origin, widget->size())) + '\n';
            // Areas count from the widget's corner: one at 5,5 in a widget at 100,40 is reported
            // at 105,45.
            for (const auto &area : areas.value(widget))
                text += (widgetPath.isEmpty() ? area.first : widgetPath + '/' + area.first).toUtf8() + ' ' +
                        rectText(area.second.translated(origin)) + '\n';
            addChildren(text, window, widget, widgetPath);
        }
    }

    const QString folder;
    bool pending = false;
    QHash<QWidget *, Areas> areas;
    QHash<WId, QByteArray> written;
};

Reporter *reporter = nullptr;

} // namespace

void startIfAsked()
{
    const QString folder = qEnvironmentVariable("ORVANTI_LAYOUT_REPORT");
    if (reporter || folder.isEmpty() || !qApp)
        return;
    reporter = new Reporter(folder);
    reporter->setParent(qApp);
    // The application deletes the reporter as its child; clearing the pointer then keeps enabled()
    // and setAreas() from using a dead object.
    QObject::connect(reporter, &QObject::destroyed, [] { reporter = nullptr; });
    qApp->installEventFilter(reporter);
}

bool enabled()
{
    return reporter != nullptr;
}

void setAreas(QWidget *widget, const Areas &areas)
{
    if (reporter)
        reporter->setAreas(widget, areas);
}

} // namespace layoutreport
