// Repairs of contours that do not close: bridging dangling stripe ends before the crossing search, and removing the
// stripes at terminal joints after it.
#include "slicer/geometry/stripegraph.h"
#include "slicer/geometry/stripepoly.h"

#include <QDebug>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

inline uint32_t floatBits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

struct PointLess
{
    bool operator()(const V2f &a, const V2f &b) const { return lessXY(a, b); }
};

} // namespace

void StripeGraph::sgRepair()
{
    std::vector<V2f> ends, starts; // dangling ends (A) and dangling starts (B)
    for (int c = 0; c < cellCount && !endCells.empty(); ++c) {
        const std::vector<Stripe *> &e = endCells[size_t(c)];
        const std::vector<Stripe *> &s = startCells[size_t(c)];
        if (e.empty() && s.empty())
            continue;
        // A cheap screen first: equal count parity and XOR sums of zero pass as balanced without a map.
        if ((e.size() & 1) == (s.size() & 1)) {
            uint32_t wx = 0, wy = 0;
            for (const Stripe *t : e)
                wx ^= floatBits(t->end.x), wy ^= floatBits(t->end.y);
            for (const Stripe *t : s)
                wx ^= floatBits(t->start.x), wy ^= floatBits(t->start.y);
            if (wx == 0 && wy == 0)
                continue;
        }
        std::map<V2f, int, PointLess> parity;
        for (const Stripe *t : e)
            parity[t->end] ^= 1;
        for (const Stripe *t : s)
            parity[t->start] ^= 2;
        for (const auto &kv : parity) {
            if (kv.second == 1)
                ends.push_back(kv.first);
            else if (kv.second == 2)
                starts.push_back(kv.first);
        }
    }

    int repaired = 0;
    while (ends.size() + starts.size() >= 2) {
        // With only ends (or only starts) left they are bridged among themselves, never a point with itself.
        const bool same = ends.empty() || starts.empty();
        if (ends.empty())
            ends = starts;
        else if (starts.empty())
            starts = ends;
        std::vector<int> owner(starts.size(), -1);
        std::vector<float> ownerDist(starts.size(), 1e30f);
        for (size_t i = 0; i < ends.size(); ++i) {
            int candidate = -1;
            float bound = 1e30f;
            for (size_t j = 0; j < starts.size(); ++j) {
                if (same && i == j)
                    continue;
                const float d = (ends[i] - starts[j]).lengthSq();
                if (d < bound) {
                    bound = d;
                    candidate = int(j);
                }
            }
            if (candidate >= 0 && ownerDist[size_t(candidate)] > bound) {
                owner[size_t(candidate)] = int(i);
                ownerDist[size_t(candidate)] = bound;
            }
        }
        std::vector<bool> used(ends.size(), false);
        int made = 0;
        for (size_t j = 0; j < starts.size(); ++j) {
            if (owner[j] < 0)
                continue;
            Stripe *bridge = appendStripe();
            bridge->pts = {ends[size_t(owner[j])], starts[j]};
            bridge->start = bridge->pts.front();
            bridge->end = bridge->pts.back();
            addToCells(bridge);
            used[size_t(owner[j])] = true;
            ++made;
        }
        repaired += made;
        // Points so far apart that their squared distance is not below 1e30 find no partner; without this a round
        // that bridges nothing would repeat forever.
        if (made == 0)
            break;
        std::vector<V2f> nextEnds, nextStarts;
        for (size_t i = 0; i < ends.size(); ++i)
            if (!used[i] && !(same && owner[i] >= 0))
                nextEnds.push_back(ends[i]);
        if (!same)
            for (size_t j = 0; j < starts.size(); ++j)
                if (owner[j] < 0)
                    nextStarts.push_back(starts[j]);
        ends.swap(nextEnds);
        starts.swap(nextStarts);
    }
    if (!ends.empty() || !starts.empty())
        qDebug() << "StripeGraph::sgRepair(): Fatal error: odd number of bad segment endpoints. Cannot connect all.";
    if (repaired > 0)
        qDebug() << "StripeGraph::sgRepair(): graph repaired using" << repaired << "segs";
}

void StripeGraph::repairJoints()
{
    for (int pass = 0;; ++pass) {
        std::vector<Joint *> terminal;
        int badDirection = 0;
        for (const auto &cell : jointCells) {
            for (Joint *j : cell) {
                if (j->balance % 2 != 0)
                    terminal.push_back(j);
                else if (j->balance != 0)
                    ++badDirection;
            }
        }
        if (badDirection != 0)
            qDebug() << "StripeGraph::repairJoints()/pass" << pass
                     << " No. of joints with bad direction stripes = " << badDirection;
        if (terminal.empty())
            return;
        if (pass == 1)
            throw "StripeGraph::repairJoints(): Maximum no of passes reached, and there are still terminal joints.";
        qDebug() << "StripeGraph::repairJoints()." << pass
                 << " Removing stripes at terminal joints. cnt=" << int(terminal.size());
        for (Joint *j : terminal) {
            const int b = j->balance;
            if (b % 2 == 0)
                continue;
            if (std::abs(b) != 1) {
                qDebug() << "StripeGraph::repairJoints()/pass" << pass << " Fount a terminal joint with winding" << b
                         << " dont know which stripe to remove.";
                throw "StripeGraph::repairJoints(): Fatal error";
            }
            qDebug().noquote() << "removing terminal joint" << QString::number(double(j->pos.x), 'f', 9)
                               << QString::number(double(j->pos.y), 'f', 9) << b << int(j->ends.size());
            for (const JointEnd &e : j->ends)
                qDebug().noquote() << static_cast<const void *>(e.stripe) << e.atEnd << pointText(e.dir)
                                   << (e.stripe->fwdCount - e.stripe->backCount) * (e.atEnd ? -1 : 1);
            if (!j->ends.empty()) {
                const JointEnd e = j->ends.back();
                j->ends.pop_back();
                // The stripe's other end goes too: the purge below destroys the stripe, and an end left at the other
                // joint would point at freed memory when the ends are ordered and the faces traced.
                Joint *other = e.atEnd ? e.stripe->startJoint : e.stripe->endJoint;
                if (other) {
                    detachEnd(other, e);
                    if (other != j && other->ends.empty())
                        removeJoint(other);
                }
                freeStripe(e.stripe);
            }
            if (j->ends.empty())
                removeJoint(j);
        }
        purgeDeadStripes();
    }
}

void StripeGraph::detachEnd(Joint *j, const JointEnd &e)
{
    for (auto it = j->ends.begin(); it != j->ends.end(); ++it) {
        if (it->stripe == e.stripe && it->atEnd != e.atEnd) {
            j->ends.erase(it);
            return;
        }
    }
}

void StripeGraph::removeJoint(Joint *j)
{
    std::vector<Joint *> &cell = jointCells[size_t(cellIndex(j->pos))];
    for (auto it = cell.begin(); it != cell.end(); ++it) {
        if (*it == j) {
            cell.erase(it);
            auto found = jointIndex.find(pointKey(j->pos));
            if (found != jointIndex.end() && found->second == j)
                jointIndex.erase(found);
            break;
        }
    }
    j->ends.clear();
}
