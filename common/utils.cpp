/*
 * Does the arithmetic behind animated values, blended colours and short display texts, and
 * provides a number that stays the same for a whole run. An animation turns its frame time into a
 * factor with smoothingFactor, then hands that to approach or approachColor once per frame until
 * they return false. The only shared state is dateSeed, which is fixed at load.
 */
#include "common/utils.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <cstdlib>

// Filled during static initialisation, so initialisers of globals in other source files cannot
// count on it yet.
const uint32_t dateSeed = lcgNext(uint32_t(QDate::currentDate().toJulianDay()));

float cosDegMinusOne(float degrees)
{
    return std::cos(degrees * 0.017453292f) - 1.0f;
}

uint32_t dailyRandom(uint32_t n)
{
    return dateSeed % n;
}

float smoothingFactor(float dt, float rate, float maxDt)
{
    // With rate 0.5, a dt of 1/30 gives 0.5 and 1/15 gives 0.75, the same as two shorter frames in
    // a row.
    if (dt < maxDt)
        return float(1.0 - std::pow(double(rate), double(dt) * 30.0));
    return 1.0f;
}

bool approach(float &value, float target, float factor, float tolerance)
{
    const float old = value;
    value += (target - value) * factor;
    if (std::fabs(target - value) <= tolerance)
        value = target;
    return value != old;
}

bool approachColor(unsigned &colour, unsigned target, float factor, int threshold)
{
    const int k = int(factor * 255.0f);
    unsigned result = 0;
    int distance = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int c = int((colour >> shift) & 0xFF);
        const int t = int((target >> shift) & 0xFF);
        // Truncation can stall a rising channel: 99 toward 100 with k 127 gives 25471 / 256 = 99.
        // The snap below ends this only if threshold covers the gap.
        const int v = (c * (256 - k) + t * k) / 256;
        result |= unsigned(v & 0xFF) << shift;
        distance += std::abs(v - t);
    }
    colour = distance > threshold ? result : target;
    return distance > threshold;
}

unsigned blendRgb(unsigned a, unsigned b, int w)
{
    unsigned result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int ca = int((a >> shift) & 0xFF);
        const int cb = int((b >> shift) & 0xFF);
        result |= unsigned(((ca * (256 - w) + cb * w) >> 8) & 0xFF) << shift;
    }
    return result;
}

int compareIgnoreCase(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

bool equalsIgnoreCase(const QString &a, const QString &b)
{
    return compareIgnoreCase(a, b) == 0;
}

QString firstSection(const QString &text)
{
    const int space = text.indexOf(' ');
    return space < 0 ? text : text.left(space);
}

QString leftPad(const QString &text, int width, QChar fill)
{
    return text.rightJustified(width, fill);
}

QString hexNumber(unsigned v, int width)
{
    return QString::number(v, 16).rightJustified(width, '0');
}

QString durationText(float seconds)
{
    constexpr qint64 secondsPerDay = 86400;
    QString text;
    // Estimates summed over absurd moves can pass what a 64-bit integer holds; they stop growing there.
    if (std::isnan(seconds))
        seconds = 0;
    seconds = clamp(seconds, -9e18f, 9e18f);
    const float days = std::floor(seconds / float(secondsPerDay));
    if (days >= 1)
        text = QString::number(qint64(days)) + " days, ";
    // Truncated whole seconds, wrapped into one day as QTime would.
    const qint64 secs = ((qint64(seconds) % secondsPerDay) + secondsPerDay) % secondsPerDay;
    // 90061 seconds leave 3661 after one day, hence "1 days, 1:01:01"; -1 wraps to 86399 and reads
    // "23:59:59".
    return text + QTime::fromMSecsSinceStartOfDay(int(secs * 1000)).toString("H:mm:ss");
}
