// Repairs of contours that do not close: bridging dangling stripe ends before the crossing search, and removing the
// stripes at terminal joints after it.
#include "slicer/geometry/stripegraph.h"
#include "slicer/geometry/stripepoly.h"

#include <QDebug>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

void StripeGraph::sgRepair()
{
    std::vector<V2f> ends, starts; // dangling ends (A) and dangling starts (B)
    // Per cell: every stripe end with bit 1 and every stripe start with bit 2, in point order (x, then y). A point
    // whose bits XOR to 1 has an odd number of ends and an even number of starts, 2 the reverse. Every cell is
    // checked point by point: a screen on XOR sums of coordinate bits takes two gaps of the same shape in one cell
    // (touching parts of a mesh cut one lattice step apart) for balanced, and the gaps then stay open.
    std::vector<std::pair<V2f, int>> marks;
    for (int c = 0; c < cellCount && !endCells.empty(); ++c) {
        const std::vector<Stripe *> &e = endCells[size_t(c)];
        const std::vector<Stripe *> &s = startCells[size_t(c)];
        if (e.empty() && s.empty())
            continue;
        // Most cells hold one stripe ending where the next one starts.
        if (e.size() == 1 && s.size() == 1 && e[0]->end == s[0]->start)
            continue;
        marks.clear();
        for (const Stripe *t : e)
            marks.emplace_back(t->end, 1);
        for (const Stripe *t : s)
            marks.emplace_back(t->start, 2);
        std::stable_sort(marks.begin(), marks.end(), [](const std::pair<V2f, int> &a, const std::pair<V2f, int> &b) {
            return lessXY(a.first, b.first);
        });
        for (size_t i = 0; i < marks.size();) {
            int bits = 0;
            size_t k = i;
            for (; k < marks.size() && !lessXY(marks[i].first, marks[k].first); ++k)
                bits ^= marks[k].second;
            if (bits == 1)
                ends.push_back(marks[i].first);
            else if (bits == 2)
                starts.push_back(marks[i].first);
            i = k;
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
