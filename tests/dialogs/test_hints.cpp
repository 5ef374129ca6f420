// The hint page and the preview records: what the dialog shows for a key, the shipped page's sections, and the
// records' cameras and cut planes as the view's readers take them back.
#include "common/files.h"
#include "slicer/dialogs/frmslicer.h"
#include "slicer/dialogs/hints.h"
#include "slicer/dialogs/parampreview.h"
#include "slicer/view/camera.h"
#include "slicer/view/sectionplanes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

namespace test_hints {

// The factor keys expect this heading although the page has no header naming them: EFRaft and
// FFPerimeter are both sent to the "$Adjustments" section. The prefix alone is not enough, since
// FFNothing gets the fallback text.
const char *const adjustments = "<h3>Adjustments</h3>";

TEST(Hints, TextOfAKey)
{
    const struct
    {
        const char *key;
        const char *wanted; // contained in the text; null: the fallback text
    } cases[] = {
        {"FirstLayerHeight", "<h3>Layer Height settings</h3>"},
        {"firstlayerheight", "<h3>Layer Height settings</h3>"},
        {"FIRSTlayerHeight", "<h3>Layer Height settings</h3>"},
        {"ZAdjust", "<h3>Layer Height settings</h3>"}, // the last key of its header, before the CR
        {"EFRaft", adjustments},
        {"FFPerimeter", adjustments},
        {"Adjustments", adjustments},
        {"", nullptr},
        {"MinLayerTime", nullptr}, // the page's section is "$MinimumLayerTime"
        {"VShellOffset", nullptr},
        {"SkirtEnable", nullptr},
        {"BrimSize", nullptr},
        {"RaftOffset", nullptr},
        {"FFNothing", nullptr},
    };
    // A hit is checked by its heading alone, so the wording below a heading can change freely. The
    // fallback is compared in full, so changing that sentence means changing it here too.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const QString text = hintText(c.key);
        if (c.wanted)
            EXPECT_TRUE(text.contains(c.wanted)) << text.toStdString();
        else
            EXPECT_EQ(text.toStdString(), "No hint available. (Most control elements have hints, just click on them!)");
    }
}

TEST(Hints, ShippedPage)
{
    const QByteArray page = readFile(":/res/hints.htm", true);
    QList<QByteArray> headers;
    for (const QByteArray &line : page.split('\n')) {
        // Splitting at LF leaves the CR at the end of each piece, which is how the line ends are
        // checked. The empty piece is let through because the split yields one after the final
        // line break.
        EXPECT_TRUE(line.isEmpty() || line.endsWith('\r')); // CR LF throughout
        if (line.trimmed().startsWith('$'))
            headers << line.trimmed();
    }
    // The headers are compared in page order and with their exact spacing after trimming, so
    // adding, moving or renaming a section of the page needs the same change in this list.
    const QList<QByteArray> expected = {"$UseVectorOffseter",
                                        "$ExtrusionWidth",
                                        "$LayerHeight, FirstLayerHeight, ZAdjust",
                                        "$HShellType, HShellCnt, HShellThickness",
                                        "$HShellDensity, HShellMinLineLen",
                                        "$HShellAngle, HShellAngleInc",
                                        "$VShellCnt, VShellThickness",
                                        "$InfillType, InfillDensity",
                                        "$InfillAngle, InfillAngleInc",
                                        "$InnerHair, OuterHair",
                                        "$PathSmoothing, RepairCorners",
                                        "$PolyFillerAlg",
                                        "$LoopFillOverlap",
                                        "$FilamentDiameter, ExtruderSpeedRatio",
                                        "$DrawSpeed, FirstLayerDrawSpeed, TravelSpeed",
                                        "$TravelMinDist, TravelHeight, TravelRetract, TravelPrime",
                                        "$WipeLength, WipeSpeed",
                                        "$InitialLayerCnt, InitialLayerSpeed",
                                        "$MinimumLayerTime",
                                        "$Adjustments",
                                        "$GCodeHeader, GCodeFooter",
                                        "$BrimType, BrimDensity, BrimAngle",
                                        "$SkirtOffset, SkirtLength",
                                        "$HeadTempEnabled, HeadTemp, BedTempEnabled, BedTemp",
                                        "$FanEnable, FanFirstLayer, FanSecondLayer, FanNthLayer, FanN",
                                        "$LayerStartPos",
                                        "$AlternatingLoopDir",
                                        "$PerimeterGap",
                                        "$RaftEnable, RaftConfig"};
    EXPECT_EQ(headers, expected);
    // The text comes back without the CRs and without the "$" header: each line of the section is
    // trimmed and ends in a single LF, and a blank line adds an LF of its own.
    EXPECT_EQ(loadHints("ExtrusionWidth").toStdString(),
              "<h3>Extrusion Width</h3>\n"
              "<p>Specifies the distance of midline of perimeter and loops in millimeter.</p>\n\n");
    // The page's last line break opens an empty last line.
    EXPECT_EQ(loadHints("RaftConfig").toStdString(), "Experimental raft\n\n");
}

TEST(Hints, SectionsOfAPage)
{
    // The page mixes what the parser has to take: LF and CR LF ends, indented headers, blanks
    // after the "$" and around the commas, one key in two headers and in different case, and text
    // ahead of the first header.
    const QByteArray page = "<p>before any section</p>\n"
                            "$A, Shared\r\n"
                            "  <h3>One</h3>  \r\n"
                            "\r\n"
                            "$B\n"
                            "<p>not shown</p>\n"
                            "   $  C ,shared  ,D\n"
                            "\t<p>Two</p>\n";
    // A key listed twice collects both sections in page order. "$A, Shared" gives the heading and
    // a blank line, "$B" stops the collecting, and the third header resumes it with "<p>Two</p>"
    // and the empty piece after the last LF, hence the two LFs at the end.
    EXPECT_EQ(hintsFor(page, "shared").toStdString(), "<h3>One</h3>\n\n<p>Two</p>\n\n");
    EXPECT_EQ(hintsFor(page, "C").toStdString(), "<p>Two</p>\n\n");
    EXPECT_EQ(hintsFor(page, "D").toStdString(), "<p>Two</p>\n\n");
    // Text ahead of the first header belongs to no key, and a word in it is not taken for one.
    EXPECT_EQ(hintsFor(page, "before").toStdString(), "");
    // An empty key matches no header, so it yields an empty text just as an unknown key does.
    EXPECT_EQ(hintsFor(page, "").toStdString(), "");
    EXPECT_EQ(hintsFor(page, "E").toStdString(), "");
}

QJsonObject decoded(const QByteArray &base64)
{
    return QJsonDocument::fromJson(QByteArray::fromBase64(base64)).object();
}

TEST(Hints, PreviewRecords)
{
    EXPECT_EQ(hintPreview("NoSuchKey"), nullptr);
    // The factor keys share one empty record, which no other key has.
    EXPECT_EQ(hintPreview("FFPerimeter"), &factorHintPreview());
    // These checks compare addresses, not contents: a key counts as a factor key by pointing at
    // this one record. DrawSpeed's object is empty as well, yet its record is a separate one.
    EXPECT_EQ(hintPreview("EFInnerHair"), &factorHintPreview());
    EXPECT_TRUE(factorHintPreview().object.isEmpty());
    ASSERT_NE(hintPreview("DrawSpeed"), nullptr);
    EXPECT_NE(hintPreview("DrawSpeed"), &factorHintPreview());
    EXPECT_NE(hintPreview("DrawSpeed"), hintPreview("TravelSpeed"));
    EXPECT_TRUE(hintPreview("DrawSpeed")->object.isEmpty());

    const HintPreview *first = hintPreview("FirstLayerHeight");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->object, "testobj");
    EXPECT_EQ(first->highlight, -1);
    EXPECT_EQ(first->layer, 1000);
    EXPECT_EQ(first->colorMode, 1);
    // Stored as the camera's own writer has it, V3's last frame element 0 included.
    const QByteArray json = QByteArray::fromBase64(first->camera);
    Camera camera;
    camera.fromJson(json);
    // The round trip must match byte for byte, so a record has to keep the writer's key order and
    // number format; equal values written differently would fail here.
    EXPECT_EQ(camera.toJson(), json);
    EXPECT_EQ(decoded(first->camera).value("eye15").toDouble(), 0.0);
    EXPECT_FLOAT_EQ(camera.fovy, 60);
    EXPECT_FLOAT_EQ(camera.frame.e[12], 6.84436f);
    EXPECT_FLOAT_EQ(camera.center.z, 3.2241f);
    EXPECT_EQ(decoded(hintPreview("LayerHeight")->camera).value("eye15").toDouble(), 1.0);

    const HintPreview *infill = hintPreview("InfillAngleInc");
    EXPECT_EQ(infill->highlight, 4);
    EXPECT_EQ(infill->colorMode, 1);
    SectionPlanes planes;
    planes.fromJson(QByteArray::fromBase64(infill->sectionPlanes));
    // The cut planes are held to the same exact round trip as the camera.
    EXPECT_EQ(planes.toJson(), QByteArray::fromBase64(infill->sectionPlanes));
    EXPECT_TRUE(planes.enabled);
    EXPECT_FLOAT_EQ(planes.pos[2], 10);
    EXPECT_EQ(planes.side[2], -1);
    EXPECT_EQ(hintPreview("MinLayerTime")->colorMode, 3);
    EXPECT_EQ(hintPreview("BrimSize")->highlight, 7);

    EXPECT_TRUE(feedRatePreview().object.isEmpty());
    // JSON numbers are read as doubles; the cast brings the value to the precision EXPECT_FLOAT_EQ
    // compares in.
    EXPECT_FLOAT_EQ(float(decoded(feedRatePreview().camera).value("eye13").toDouble()), 63.4472f);
}

// The form's widgets that stand for a parameter: 65 boxes of their own keys and 20 factor boxes of one record.
TEST(Hints, FocusTableOfTheForm)
{
    // The dialog is built but never shown, and it has to outlive the table, whose entries refer to
    // its widgets.
    FrmSlicer dialog;
    const QVector<PreviewFocusEntry> table = previewFocusTable(&dialog);
    QSet<QWidget *> widgets;
    int factors = 0;
    for (const PreviewFocusEntry &e : table) {
        widgets << e.widget;
        // A widget's name is a prefix followed by its key, as in "seEFSoftSupport" for
        // "EFSoftSupport".
        EXPECT_TRUE(e.widget->objectName().endsWith(QString::fromLatin1(e.focus.key))) << e.focus.key.constData();
        EXPECT_EQ(e.focus.record, hintPreview(e.focus.key)) << e.focus.key.constData();
        // The comparison adds 1 for an entry that points at the shared factor record and 0
        // otherwise.
        factors += e.focus.record == &factorHintPreview();
    }
    // The set counts distinct widgets, 65 + 20 = 85, so a parameter box added to the form's table
    // changes this number.
    EXPECT_EQ(widgets.size(), 85);
    EXPECT_EQ(factors, 20);
    EXPECT_FALSE(widgets.contains(dialog.findChild<QWidget *>("seVerticalSpeed")));
    const auto entry = std::find_if(table.begin(), table.end(),
                                    [](const PreviewFocusEntry &e) { return e.focus.key == "EFSoftSupport"; });
    ASSERT_NE(entry, table.end());
    EXPECT_EQ(entry->widget->objectName(), "seEFSoftSupport");
    EXPECT_EQ(entry->focus.segType, 6);
    EXPECT_EQ(entry->focus.factorKind, 1);
}

} // namespace test_hints
