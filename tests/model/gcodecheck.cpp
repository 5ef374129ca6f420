/*
 * Turns G-code text into a Program in one pass and then measures plan lengths on that record. The
 * reader carries position, E value, segment type and current block from line to line. A line it
 * can't accept goes to errors and reading continues, so sums and blocks may be incomplete unless
 * errors is empty. The measuring functions need only the Program: they select extrusions by block
 * index and predicate and share one sampling routine.
 */
#include "tests/model/gcodecheck.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace gcodecheck {

namespace {

// The words of a command line: letters with their numbers ("G1", "X10.5"), blanks optional between them.
struct Words
{
    QList<QPair<char, double>> words;
    bool ok = true;

    bool has(char c) const
    {
        for (const auto &w : words)
            if (w.first == c)
                return true;
        return false;
    }
    // The first word with the letter wins, and an absent letter reads as 0, so callers that must
    // tell "X0" from no X ask has() first.
    double get(char c) const
    {
        for (const auto &w : words)
            if (w.first == c)
                return w.second;
        return 0;
    }
};

// "G1X10.5 Y-2" gives G1, X10.5 and Y-2. Lower-case letters, a letter without a number and a blank
// between the two ("X 10") all clear ok, and the words found so far stay in the result.
Words splitWords(const QByteArray &code)
{
    Words r;
    int i = 0;
    const int n = code.size();
    while (i < n) {
        const char c = code[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        if (!(c >= 'A' && c <= 'Z')) {
            r.ok = false;
            return r;
        }
        int j = i + 1;
        while (j < n && (code[j] == '-' || code[j] == '.' || (code[j] >= '0' && code[j] <= '9')))
            ++j;
        const QByteArray number = code.mid(i + 1, j - i - 1);
        bool ok = false;
        const double v = number.toDouble(&ok);
        if (!ok) {
            r.ok = false;
            return r;
        }
        r.words.append({c, v});
        i = j;
    }
    return r;
}

} // namespace

Program read(const QByteArray &gcode)
{
    Program p;
    QList<QByteArray> lines = gcode.split('\n');
    // Splitting text that ends in a line feed leaves one empty item at the end. It has to go, or
    // the line count and the settingsLast test would be off by one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    else
        p.crlf = false; // the text does not end with a line end
    p.lines = lines.size();

    double x = 0, y = 0, z = 0, e = 0;
    bool positioned = false;
    QString type;
    bool blockMoved = false;
    for (int ln = 0; ln < lines.size(); ++ln) {
        QByteArray line = lines[ln];
        if (line.endsWith('\r'))
            line.chop(1);
        else
            p.crlf = false;
        auto error = [&](const QString &what) {
            p.errors.append(QString("line %1: %2: %3").arg(ln + 1).arg(what, QString::fromUtf8(line)));
        };
        if (ln == 0)
            p.banner = QString::fromUtf8(line);

        if (line.startsWith(";Stratel_Settings=")) {
            const QByteArray packed = QByteArray::fromBase64(line.mid(18));
            p.settingsJson = qUncompress(packed);
            if (p.settingsJson.isEmpty())
                error("settings line does not decode");
            p.settingsLast = ln == lines.size() - 1;
            continue;
        }
        if (line.startsWith(";segType:")) {
            type = QString::fromUtf8(line.mid(9));
            continue;
        }
        if (line.startsWith("; Layer #")) {
            bool ok = false;
            Block b;
            b.number = line.mid(9).toInt(&ok);
            // A head with a bad number still opens a block, so the moves after it aren't credited
            // to the layer before.
            if (!ok)
                error("bad layer number");
            p.blocks.append(b);
            blockMoved = false;
            type.clear(); // every block names its first type again
            continue;
        }
        const int semicolon = line.indexOf(';');
        const QByteArray code = (semicolon >= 0 ? line.left(semicolon) : line).trimmed();
        if (code.isEmpty())
            continue;
        const Words w = splitWords(code);
        if (!w.ok || w.words.isEmpty()) {
            error("unreadable command");
            continue;
        }
        const QPair<char, double> cmd = w.words.first();
        const QString name = QString("%1%2").arg(cmd.first).arg(int(cmd.second));
        // Fetched again for each command, because appending a block may move the list's storage.
        Block *block = p.blocks.isEmpty() ? nullptr : &p.blocks.last();

        if (name == "G0" || name == "G1") {
            // An axis not named keeps its value. The new X and Y stay apart from x and y until the
            // end of the branch, since an extrusion needs both ends of the move.
            const double nx = w.has('X') ? w.get('X') : x;
            const double ny = w.has('Y') ? w.get('Y') : y;
            if (w.has('Z'))
                z = w.get('Z');
            if (w.has('X') || w.has('Y'))
                blockMoved = true;
            if (w.has('E')) {
                const double de = w.get('E') - e;
                e = w.get('E');
                // E is absolute, so the sign of the difference decides: from E5, "G1 E4" adds 1 to
                // retracted, and a following "G0 E5" adds 1 to primed. The same return as a G1
                // would count as extrusion.
                if (de < 0) {
                    p.retracted -= de;
                } else if (name == "G0") {
                    p.primed += de;
                } else if (de > 0) {
                    // A rejected extrusion is left out of every sum, but e has already advanced,
                    // so the next difference is still right.
                    if (!block) {
                        error("extrusion outside a layer block");
                    } else if (!positioned) {
                        error("extrusion before the first positioning move");
                    } else {
                        // A missing type is only reported; the move is still recorded, with an
                        // empty type.
                        if (type.isEmpty())
                            error("extrusion without a type comment");
                        Extrusion m;
                        m.x0 = x;
                        m.y0 = y;
                        m.x1 = nx;
                        m.y1 = ny;
                        m.z = z;
                        m.e = de;
                        m.type = type;
                        m.block = p.blocks.size() - 1;
                        p.extrusions.append(m);
                        if (block->extrusions == 0)
                            block->z = z;
                        ++block->extrusions;
                        block->filament += de;
                        if (!block->types.contains(type))
                            block->types.append(type);
                        p.filament += de;
                    }
                }
            }
            // The starting 0, 0 is no known position until one move names both axes. Setting this
            // after the extrusion check means that first move may not extrude itself.
            if (w.has('X') && w.has('Y'))
                positioned = true;
            x = nx;
            y = ny;
        } else if (name == "G92") {
            // After E12.5, "G92 E0" makes a following E0.4 a push of 0.4 instead of a retraction
            // of 12.1.
            if (w.has('E'))
                e = w.get('E');
        } else if (name == "G21" || name == "G90" || name == "G28" || name == "G4") {
        } else if (name == "G91" || name == "G20" || name == "M83") {
            error("unexpected mode");
        } else if (name == "M106" || name == "M107" || name == "M104" || name == "M109" || name == "M140" ||
                   name == "M190") {
            const Command c{name, int(std::lround(w.get('S')))};
            // Only the first M106 between a head and the first X or Y move becomes the block's fan
            // value. Once a block exists, other fan and temperature commands go to the footer. A
            // command without S is stored as 0.
            if (name == "M106" && block && !blockMoved && block->fan < 0)
                block->fan = c.s;
            else if (block)
                p.footer.append(c);
            else
                p.header.append(c);
        } else if (name == "M82" || name == "M84") {
        } else {
            error("unknown command " + name);
        }
    }
    return p;
}

QVector<double> extrudingHeights(const Program &p)
{
    QVector<double> z;
    for (const Block &b : p.blocks)
        if (b.extrusions > 0)
            z.append(b.z);
    return z;
}

namespace {

// The projection is clamped to the segment's ends: for (0,0) to (10,0) and the point (13,4), t
// falls from 1.3 to 1 and the distance is 5. A segment of no length uses t = 0, which avoids
// dividing by zero.
double distanceToSegment(double x, double y, const Extrusion &s)
{
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, lengthSq = dx * dx + dy * dy;
    const double t = lengthSq > 0 ? std::max(0.0, std::min(1.0, ((x - s.x0) * dx + (y - s.y0) * dy) / lengthSq)) : 0;
    return std::hypot(s.x0 + t * dx - x, s.y0 + t * dy - y);
}

// The length of the extrusions of own and how much of it lies within reach in the plan of one of others, each
// followed in steps of a twentieth of a millimetre.
std::pair<double, double> lengthWithin(const QVector<Extrusion> &own, const QVector<Extrusion> &others, double reach)
{
    double length = 0, within = 0;
    for (const Extrusion &e : own) {
        const double l = std::hypot(e.x1 - e.x0, e.y1 - e.y0);
        // A length of 0.12 gives 3 steps of 0.04, tested at their midpoints 0.02, 0.06 and 0.10.
        // The minimum of 1 keeps the division valid for a move without length.
        const int steps = std::max(1, int(std::ceil(l / 0.05)));
        for (int i = 0; i < steps; ++i) {
            const double t = (i + 0.5) / steps, x = e.x0 + t * (e.x1 - e.x0), y = e.y0 + t * (e.y1 - e.y0);
            length += l / steps;
            // One hit is enough, so a piece near several extrusions counts once and the second sum
            // can't outgrow the first.
            if (std::any_of(others.begin(), others.end(),
                            [&](const Extrusion &b) { return distanceToSegment(x, y, b) <= reach; }))
                within += l / steps;
        }
    }
    return {length, within};
}

QVector<Extrusion> picked(const Program &p, int block, const Pick &pick)
{
    QVector<Extrusion> out;
    for (const Extrusion &e : p.extrusions)
        if (e.block == block && pick(e))
            out.append(e);
    return out;
}

} // namespace

double shareOver(const Program &p, const Pick &own, const Pick &under, double reach)
{
    int block = -1;
    for (const Extrusion &e : p.extrusions)
        if (own(e)) {
            block = e.block;
            break;
        }
    if (block < 0)
        return -1;
    // Blocks that extrude nothing are skipped. If none is left, below ends at -1, which matches no
    // extrusion, and the share is 0.
    int below = block - 1;
    while (below >= 0 && p.blocks[below].extrusions == 0)
        --below;
    const std::pair<double, double> l = lengthWithin(picked(p, block, own), picked(p, below, under), reach);
    // Picked moves that all have zero length also give -1, as there is nothing to divide by.
    return l.first > 0 ? l.second / l.first : -1;
}

double lengthNear(const Program &p, int block, const Pick &own, const Pick &other, double reach)
{
    return lengthWithin(picked(p, block, own), picked(p, block, other), reach).second;
}

} // namespace gcodecheck
