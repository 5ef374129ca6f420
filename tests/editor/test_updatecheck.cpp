// What the update check makes of the server's answers: the version body, the description, the progress and the
// content's check value, and where the server is.
#include "common/crc32.h"
#include "common/ini.h"
#include "slicer/editor/frmupdater.h"
#include "slicer/editor/updatecheck.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <limits>

namespace test_updatecheck {

// Appends the CRC-32 of the payload as four little-endian bytes, the layout contentValid is
// expected to accept. The result is always four bytes longer than the payload.
QByteArray withCrc(const QByteArray &payload)
{
    // The four bytes must exist beforehand: qToLittleEndian writes through the raw pointer and
    // does not grow the array.
    QByteArray trailer(4, '\0');
    qToLittleEndian<quint32>(crc32(payload.constData(), payload.size()), trailer.data());
    return payload + trailer;
}

// The body is compared with 10237 as the running version: equal or lower is up to date, higher is
// newer. Space or a plus sign before the digits is accepted, while a single character after them,
// even a line end, voids the answer. Read as hexadecimal, 0x2800 would be 10240 and pass for
// newer, so the parse has to stay decimal; 99999999999 does not fit 32 bits and counts as no
// version.
TEST(UpdateVersion, ReadAsAnIntegerWithNothingAfterIt)
{
    const struct
    {
        QByteArray body;
        VersionVerdict verdict;
    } cases[] = {
        {"10237", VersionVerdict::UpToDate},
        {"10236", VersionVerdict::UpToDate},
        {"-5", VersionVerdict::UpToDate},
        {"10238", VersionVerdict::Newer},
        {" 10238", VersionVerdict::Newer},
        {"+10238", VersionVerdict::Newer},
        {"10238\n", VersionVerdict::NoVersion},
        {"10238\r\n", VersionVerdict::NoVersion},
        {"10238 ", VersionVerdict::NoVersion},
        {"10238\t", VersionVerdict::NoVersion},
        {"", VersionVerdict::NoVersion},
        {"10238 beta", VersionVerdict::NoVersion},
        {"0x2800", VersionVerdict::NoVersion},
        {"99999999999", VersionVerdict::NoVersion},
        {"<html>not found</html>", VersionVerdict::NoVersion},
    };
    for (const auto &c : cases)
        EXPECT_EQ(versionVerdict(c.body, 10237), c.verdict) << c.body.toStdString();
}

TEST(UpdateContent, PayloadFollowedByItsCrc)
{
    const QByteArray valid = withCrc("123456789");
    // Pins the helper to the well-known check value of these nine digits, CBF43926, stored lowest
    // byte first. Without it, a mistake in crc32 could cancel out, since the helper computes its
    // trailer with that same function.
    ASSERT_EQ(valid.right(4), QByteArray::fromHex("2639F4CB"));
    QByteArray payloadChanged = valid;
    payloadChanged[3] = 'x';
    QByteArray trailerChanged = valid;
    // Flips the lowest bit of the last byte, CB to CA, so the length and the payload still match.
    trailerChanged[valid.size() - 1] = char(trailerChanged[valid.size() - 1] ^ 1);
    const struct
    {
        const char *what;
        QByteArray content;
        // Empty marks content that must be refused; the loop tests for emptiness and does not
        // compare the text.
        QByteArray payload;
    } cases[] = {
        {"valid", valid, "123456789"},
        {"one byte", withCrc("x"), "x"},
        {"nothing", "", ""},
        {"under four bytes", "abc", ""},
        {"four zero bytes: the CRC of nothing", QByteArray(4, '\0'), ""},
        {"payload byte changed", payloadChanged, ""},
        {"check value changed", trailerChanged, ""},
        {"check value big-endian", "123456789" + QByteArray::fromHex("CBF43926"), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FrmUpdater::contentValid(c.content), !c.payload.isEmpty()) << c.what;
}

// The percentage is rounded down: 1 of 200 is 0, and half of the largest qint64 is 49 because that
// maximum is odd. A total of zero or less, or more received than the total, gives no percentage.
TEST(UpdateProgress, PercentOnlyOfAKnownTotal)
{
    const struct
    {
        qint64 received, total;
        std::optional<int> percent;
    } cases[] = {
        {0, 200, 0},
        {1, 200, 0},
        {100, 200, 50},
        {200, 200, 100},
        {300 * 1024 * 1024LL, 400 * 1024 * 1024LL, 75},                                   // past 32 bits in the product
        {std::numeric_limits<qint64>::max() / 2, std::numeric_limits<qint64>::max(), 49}, // past 64 bits
        {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), 100},
        {5, 0, std::nullopt},
        {0, 0, std::nullopt},
        {5, -1, std::nullopt},
        {300, 200, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(progressPercent(c.received, c.total), c.percent) << c.received << " of " << c.total;
}

TEST(UpdateDescription, Utf8UpToTheFirstZeroByte)
{
    EXPECT_EQ(descriptionText("Neue Version: schneller \xC3\xBC"), QString::fromUtf8("Neue Version: schneller ü"));
    // The explicit length of 18 carries the zero byte and the text behind it into the array; built
    // from the bare literal, it would end at the zero and the cut would go untested.
    EXPECT_EQ(descriptionText(QByteArray("<b>new</b>\0garbage", 18)), "<b>new</b>");
    EXPECT_EQ(descriptionText(QByteArray("\0text", 5)), "");
    EXPECT_EQ(descriptionText(""), "");
}

// Nested tables take Qt time that doubles with each level to lay out: deeper ones show as plain text.
TEST(UpdateDescription, RichTextOnlyWithTablesNestedAFewDeep)
{
    // Each repeat opens a table inside the previous one's cell, so n repeats nest n deep even
    // without closing tags.
    const QString cell = "<table border=1><tr><td>";
    const QString closing = "</td></tr></table>";
    const struct
    {
        QString html;
        // The limit itself passes and one level more fails. What counts is the deepest point
        // reached: 1555 tables that are all closed again still fail. Upper case and a space after
        // the bracket count as tables too. With ten stray closing tags first, a counter allowed to
        // go below zero would end nine under the limit and let the text through.
        bool bounded;
    } cases[] = {
        {"<p>Faster <b>slicing</b></p>", true},
        {cell.repeated(maxDescriptionTableNesting) + "x" + closing.repeated(maxDescriptionTableNesting), true},
        // Side by side, however many, they do not nest.
        {(cell + "x" + closing).repeated(500), true},
        {cell.repeated(maxDescriptionTableNesting + 1), false},
        {cell.repeated(132), false},
        {(cell.repeated(1555) + closing.repeated(1555)), false},
        {"<TABLE><tr><td>" + QString("< table><tr><td>").repeated(maxDescriptionTableNesting), false},
        // Closing tags without their opening ones do not make room for deeper nesting.
        {closing.repeated(10) + cell.repeated(maxDescriptionTableNesting + 1), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(descriptionLayoutBounded(c.html), c.bounded) << c.html.left(80).toStdString();
}

// Runs of spaces and line breaks shrink to one space, entities are decoded, cells of a row are
// parted by a space, and blocks, rows and br start new lines.
TEST(UpdateDescription, PlainTextOfRichTextKeepsTheWordsAndTheBlocks)
{
    EXPECT_EQ(descriptionAsPlainText("<html><body><h1>Stratel 2</h1><p>Faster   <b>slicing</b>\n and "
                                     "&lt;better&gt; supports &amp; more.</p><table><tr><td>a</td><td>b</td></tr>"
                                     "<tr><td>c</td></tr></table>done<br>end")
                  .toStdString(),
              "Stratel 2\nFaster slicing and <better> supports & more.\na b\nc\ndone\nend");
    EXPECT_EQ(
        descriptionAsPlainText("<table border=1><tr><td>" + QString("<table border=1><tr><td>").repeated(1554) + "deep")
            .trimmed()
            .toStdString(),
        "deep");
    // A tag cut off by the end of the text is dropped, along with the space before it.
    EXPECT_EQ(descriptionAsPlainText("unclosed <b").toStdString(), "unclosed");
}

// Scheme, host and port come from the setting, while its path is replaced by the fixed one:
// /other/path leaves no trace in the result.
TEST(UpdateServer, ReservedHostUntilOneIsNamedAndTheFixedPath)
{
    Ini::setString("updateServer", "");
    EXPECT_EQ(updateBaseUrl().toString().toStdString(), "https://update.pylmar.invalid/update/win_dx/");
    const struct
    {
        QString server;
        QString base;
    } cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/update/win_dx/"},
        {"https://example.org/", "https://example.org/update/win_dx/"},
        {"https://example.org/other/path", "https://example.org/update/win_dx/"},
    };
    for (const auto &c : cases) {
        // updateBaseUrl takes no argument and reads the setting at the call, so the server must be
        // stored first.
        Ini::setString("updateServer", c.server);
        EXPECT_EQ(updateBaseUrl().toString().toStdString(), c.base.toStdString());
    }
    // Relies on the setting left by the last case of the loop, so reordering the cases can change
    // the host expected here.
    EXPECT_EQ(updateResourceUrl("download.html").toString().toStdString(),
              "https://example.org/update/win_dx/download.html");
}

} // namespace test_updatecheck
