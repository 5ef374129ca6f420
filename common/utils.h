#pragma once
// Small numeric and text helpers used across both programs.
#include <QString>
#include <cstdint>

class QColor;

// Nearest integer, halves toward positive infinity, computed in single precision.
inline int roundToInt(float v)
{
    if (v >= 0)
        return int(v + 0.5f);
    const int k = int(v - 1.0f);
    return int((v - float(k)) + 0.5f) + k;
}

inline float clamp(const float &v, const float &lo, const float &hi)
{
    return lo > v ? lo : (v > hi ? hi : v);
}

inline float mapRange(float v, float a, float b, float c, float d)
{
    if (b == a)
        return c;
    return (v - a) / (b - a) * (d - c) + c;
}

// v modulo n in 0..n-1, also for negative v; n > 0.
inline int wrapMod(int v, int n)
{
    const int r = v % n;
    return r < 0 ? r + n : r;
}

// v rounded up to a multiple of step; step > 0.
inline int alignUp(int v, int step)
{
    return (v - 1 + step) / step * step;
}

template<class T> inline T *alignPtr16(T *p)
{
    return reinterpret_cast<T *>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
}

inline int popCount32(uint32_t v)
{
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return int((v * 0x01010101u) >> 24);
}

float cosDegMinusOne(float degrees);

inline uint32_t lcgNext(uint32_t x)
{
    return x * 134775813u + 1u;
}

// Set once at load: today's Julian day number through one LCG step; the same for a whole day.
extern const uint32_t dateSeed;
// dateSeed modulo n; n > 0.
uint32_t dailyRandom(uint32_t n);

// Easing of animated values, once per frame.
// 1 - rate^(dt * 30): the remaining distance shrinks by rate every 1/30 s; a frame of maxDt or longer jumps.
float smoothingFactor(float dt, float rate, float maxDt);
// Moves value toward target by factor, snapping within tolerance; true when value changed.
bool approach(float &value, float target, float factor, float tolerance);
// The same for a 0xRRGGBB colour; true while the summed channel distance is above threshold.
bool approachColor(unsigned &colour, unsigned target, float factor, int threshold);

// Colours are 0xRRGGBB; w in 0..256 is b's weight.
unsigned blendRgb(unsigned a, unsigned b, int w);
// Packed as 0xAABBGGRR.
unsigned colorToRgba(const QColor &c);

int compareIgnoreCase(const QString &a, const QString &b);
bool equalsIgnoreCase(const QString &a, const QString &b);
QString firstSection(const QString &text);
QString leftPad(const QString &text, int width, QChar fill);
QString hexNumber(unsigned v, int width);
// "H:mm:ss", preceded by "<d> days, " from one day on.
QString durationText(float seconds);
