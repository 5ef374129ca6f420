// The statistics text of a loaded program at a fixed clock.
#include "slicer/view/gcodestats.h"

#include "tests/view/gcodeviewsupport.h"

namespace test_gcodestats {

using namespace gcodeview;

class GCodeStatsTest : public GCodeViewTest
{
protected:
    QString stats(const QByteArray &text, bool singleLine, const QString &prices = QString(),
                  QTime now = QTime(10, 0, 0))
    {
        load(m, text);
        return printStatsText(m.totals(), singleLine, prices, now);
    }
    GCodeModel m;
};

TEST_F(GCodeStatsTest, OneLineForms)
{
    const struct
    {
        const char *name;
        QByteArray text;
        const char *expected;
    } cases[] = {
        {"empty", "", "Time: 0:00:00  Finish: 10:00 am  Length: 0.0 m  Travel: 0.0%"},
        // 100 mm at 6000 mm/min takes a second.
        {"all travel", program({"G1 X100 F6000", "G1 X0"}),
         "Time: 0:00:02  Finish: 10:00 am  Length: 0.0 m  Travel: 100.0%"},
        // 0.3 mm of travel and 0.2 mm of printing: under 1 mm the share is of 1 mm.
        {"under a millimetre", program({"G1 X0.3 F6000", "G1 X0.5 E1"}),
         "Time: 0:00:00  Finish: 10:00 am  Length: 0.0 m  Travel: 30.0%"},
        // 1000 mm forward, 200 back: the net advance counts.
        {"retractions", program({"G1 X100 E1000 F6000", "G1 E800", "G1 X400"}),
         "Time: 0:00:04  Finish: 10:00 am  Length: 0.8 m  Travel: 75.0%"},
        {"a day and an hour", program({"G4 P90000000"}),
         "Time: 1 days, 1:00:00  Finish: 11:00 am  Length: 0.0 m  Travel: 0.0%"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stats(c.text, true, "PLA=1"), QString(c.expected));
    }
}

TEST_F(GCodeStatsTest, FinishWrapsPastMidnight)
{
    EXPECT_EQ(stats(program({"G4 P90000000"}), true, QString(), QTime(23, 30, 59)),
              "Time: 1 days, 1:00:00  Finish: 12:30 am  Length: 0.0 m  Travel: 0.0%");
    EXPECT_EQ(stats(program({"G4 P3600500"}), true, QString(), QTime(13, 5, 0)),
              "Time: 1:00:00  Finish: 2:05 pm  Length: 0.0 m  Travel: 0.0%");
}

TEST(ClockText, ReadsAsATwelveHourClock)
{
    const struct
    {
        QTime time;
        const char *expected;
    } cases[] = {
        {QTime(0, 0), "12:00 am"},   {QTime(0, 5), "12:05 am"},       {QTime(1, 41), "1:41 am"},
        {QTime(10, 2), "10:02 am"},  {QTime(11, 59, 59), "11:59 am"}, {QTime(12, 0), "12:00 pm"},
        {QTime(12, 30), "12:30 pm"}, {QTime(13, 41), "1:41 pm"},      {QTime(16, 0), "4:00 pm"},
        {QTime(23, 9), "11:09 pm"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clockText(c.time), QString(c.expected)) << c.time.toString().toStdString();
}

TEST_F(GCodeStatsTest, PricedMaterials)
{
    const QByteArray text = program({"G1 X100 E2000 F6000"}); // 2 m of filament
    const QString head = "Time: 0:00:01\r\nFinish: 10:00 am\r\nLength: 2.0 m\r\nTravel: 0.0%";
    const struct
    {
        const char *prices;
        const char *lines;
    } cases[] = {
        {"PLA=0.091; ABS=0.075", "\r\n  PLA : 0.182\r\n  ABS : 0.15"},
        {"", ""},
        {" PETG = 1.5 ;;", "\r\n  PETG : 3"},
        {"=1; X=abc; Y; Z=2=3", "\r\n  Z : 4"}, // empty name, no number, no "=", text after a second "="
        {"A=1e3;B=-0.5", "\r\n  A : 2e+03\r\n  B : -1"},
        // A long name is cut: the box must not grow across the view.
        {"PLA=1; Silk PLA, 1.75 mm, a spool of 1 kg=0.5", "\r\n  PLA : 2\r\n  Silk PLA, 1.75 mm, a sp\u2026 : 1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stats(text, false, c.prices), head + c.lines) << c.prices;
    EXPECT_FALSE(stats(text, true, "PLA=1").contains("PLA"));
    const QString huge = stats(text, false, QString(3000, 'N') + "=1");
    for (const QString &line : huge.split("\r\n"))
        EXPECT_LE(line.size(), maxFilamentNameChars + 10) << "a 3000-character name";
}

TEST_F(GCodeStatsTest, AbsurdEstimatesStayText)
{
    // Moves of a billion millimetres at the slowest feed add up beyond any integer second count.
    QByteArray text = "G91\n";
    for (int i = 0; i < 3000; ++i)
        text += "G1 X999999999 F0.001\n";
    const QString s = stats(text, true);
    EXPECT_TRUE(s.startsWith("Time: ")) << s.toStdString();
    EXPECT_TRUE(s.contains(" days, ")) << s.toStdString();
}

// The figures the window shows stay as taken until the next take, which tells whether what they show changed: the
// program, or the minute of the finish clock.
TEST_F(GCodeStatsTest, TakenFiguresChangeWithTheProgramOrTheFinishMinute)
{
    ProgramStats taken;
    EXPECT_FALSE(taken.take(m, QTime(10, 0)));
    EXPECT_EQ(taken.text(true, QString()), QString());
    load(m, program({"G1 X100 E1000 F6000"}));
    EXPECT_TRUE(taken.take(m, QTime(10, 0)));
    const QString first = "Time: 0:00:01  Finish: 10:00 am  Length: 1.0 m  Travel: 0.0%";
    EXPECT_EQ(taken.text(true, QString()), first);
    EXPECT_EQ(taken.text(false, "PLA=2"),
              "Time: 0:00:01\r\nFinish: 10:00 am\r\nLength: 1.0 m\r\nTravel: 0.0%\r\n  PLA : 2");
    EXPECT_FALSE(taken.take(m, QTime(10, 0, 58)));
    EXPECT_TRUE(taken.take(m, QTime(10, 1)));

    m.appendText(program({"G1 X200 E3000"}));
    EXPECT_EQ(taken.text(true, QString()), "Time: 0:00:01  Finish: 10:01 am  Length: 1.0 m  Travel: 0.0%");
    EXPECT_TRUE(taken.take(m, QTime(10, 1)));
    EXPECT_EQ(taken.text(true, QString()), "Time: 0:00:02  Finish: 10:01 am  Length: 3.0 m  Travel: 0.0%");
    m.reset(Box3f());
    EXPECT_TRUE(taken.take(m, QTime(10, 1)));
    EXPECT_EQ(taken.text(false, "PLA=2"), QString());
}

} // namespace test_gcodestats
