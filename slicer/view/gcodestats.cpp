#include "slicer/view/gcodestats.h"

#include "common/utils.h"
#include "slicer/view/gcodemodel.h"

#include <QStringList>
#include <cmath>
#include <cstring>

QString clockText(const QTime &time)
{
    // Midnight and noon read 12 on a twelve-hour clock.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QString("%1:%2 %3").arg(hour).arg(time.minute(), 2, 10, QChar('0')).arg(time.hour() < 12 ? "am" : "pm");
}

QString printStatsText(const PrintTotals &totals, bool singleLine, const QString &prices, const QTime &now)
{
    const QString time = durationText(totals.seconds);
    // Whole seconds within a day; the remainder in double keeps a huge estimate clear of integer overflow.
    const double seconds = std::isfinite(totals.seconds) ? std::trunc(double(totals.seconds)) : 0.0;
    const QString finish = clockText(now.addSecs(int(std::fmod(seconds, 86400.0))));
    const float metres = totals.filamentMm * 0.001f;
    const QString length = QString::number(metres, 'f', 1);
    const float moved = totals.printLength + totals.travelLength;
    const QString travel = QString::number(100 * totals.travelLength / (moved > 1 ? moved : 1.0f), 'f', 1);
    if (singleLine)
        return "Time: " + time + "  Finish: " + finish + "  Length: " + length + " m  Travel: " + travel + "%";

    QString text =
        "Time: " + time + "\r\nFinish: " + finish + "\r\nLength: " + length + " m\r\nTravel: " + travel + "%";
    for (const QString &piece : prices.split(';')) {
        const QStringList parts = piece.trimmed().split('=');
        if (parts.size() < 2)
            continue;
        const QString name = parts[0].trimmed();
        bool ok = false;
        const double price = parts[1].trimmed().toDouble(&ok);
        if (name.isEmpty() || !ok)
            continue;
        // The box stands over the view and grows with its longest line: a long name is cut, so that the figures
        // above it stay in sight.
        const QString shown =
            name.size() > maxFilamentNameChars ? name.left(maxFilamentNameChars - 1) + QChar(0x2026) : name;
        text += "\r\n  " + shown + " : " + QString::number(price * metres, 'g', 3);
    }
    return text;
}

PrintTotals GCodeModel::totals() const
{
    PrintTotals totals;
    totals.seconds = recs.empty() ? 0.0f : recs.back().time;
    totals.filamentMm = gparser.totalE;
    totals.printLength = gparser.printLength;
    totals.travelLength = gparser.travelLength;
    return totals;
}

bool ProgramStats::take(const GCodeModel &model, const QTime &clock)
{
    const ProgramStats before = *this;
    any = !model.records().empty();
    totals = any ? model.totals() : PrintTotals();
    now = clock;
    // The same totals show the same, but for the finish clock; the bits are compared, so that a total that is not a
    // number does not count as a change at every call.
    return any != before.any || std::memcmp(&totals, &before.totals, sizeof totals) != 0 ||
           text(true, QString()) != before.text(true, QString());
}

QString ProgramStats::text(bool singleLine, const QString &prices) const
{
    return any ? printStatsText(totals, singleLine, prices, now) : QString();
}
