// The programs' own font: loaded from its files and used at its pixel size whatever the desktop's font, with a
// word in the log and the desktop's font in its place when a file is missing.
#include "common/uifont.h"
#include "tests/common/logcapture.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

// The application's font as it was, back when the test ends.
struct KeepAppFont
{
    ~KeepAppFont() { QApplication::setFont(saved); }
    const QFont saved = QApplication::font();
};

} // namespace

TEST(UiFont, OwnFontAtItsPixelSizeOrTheDesktopsWithAWord)
{
    const QString missing = "/nonexistent/DejaVuSans.ttf";
    const struct
    {
        QStringList files;
        bool own;
        int warnings;
    } cases[] = {
        {uiFontFiles(), true, 0},
        {{missing, uiFontFiles().last()}, false, 2}, // no regular face: the bold one is not tried
        {{uiFontFiles().first(), missing}, true, 1}, // the bold face is missing: rich texts are made bold
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files.join(' ').toStdString());
        const KeepAppFont keep;
        QApplication::setFont(QFont("Liberation Sans", 20));
        const LogCapture log;
        EXPECT_EQ(applyUiFont(qApp, c.files), c.own);
        const QFont font = QApplication::font();
        EXPECT_EQ(font.pixelSize(), uiFontPixelSize);
        EXPECT_EQ(QFontInfo(font).pixelSize(), uiFontPixelSize);
        if (c.own) {
            EXPECT_EQ(QFontInfo(font).family(), "DejaVu Sans");
        }
        EXPECT_EQ(log.lines().size(), c.warnings) << log.lines().join('\n').toStdString();
        if (c.warnings) {
            EXPECT_EQ(log.lines().first(),
                      "The font file " + (c.own ? c.files.last() : missing) + " cannot be loaded.");
        }
    }
}

// A caption of a form made for a narrower font gets a smaller font until it fits its maximum width; one that
// fits keeps the font.
TEST(UiFont, LabelFontShrinksToItsMaximumWidth)
{
    const KeepAppFont keep;
    applyUiFont(qApp);
    QLabel narrow("Origin:");
    narrow.setMaximumWidth(32);
    fitLabelFont(&narrow);
    EXPECT_LT(narrow.font().pixelSize(), uiFontPixelSize);
    EXPECT_LE(narrow.fontMetrics().horizontalAdvance("Origin:"), 32);

    QLabel wide("Origin:");
    wide.setMaximumWidth(80);
    fitLabelFont(&wide);
    EXPECT_EQ(wide.font().pixelSize(), uiFontPixelSize);
}
