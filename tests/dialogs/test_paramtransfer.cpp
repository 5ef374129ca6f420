// Values between the parameter record and the expert form: what each box shows of a record and what the record
// gets back, walked over slicerParamTable.
#include "tests/dialogs/frmslicerfixture.h"

#include "common/segtype.h"

#include "tests/common/waituntil.h"
#include "tests/support/testsupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <cmath>

namespace test_paramtransfer {

using namespace frmslicertest;

using TransferTest = FrmSlicerTest;

bool hasRange(const SlicerParamInfo &info)
{
    return info.kind == ParamKind::Real || info.kind == ParamKind::Percent || info.kind == ParamKind::Integer;
}

// The record value that a box value stands for.
double recordValue(const SlicerParamInfo &info, double box)
{
    return info.kind == ParamKind::Integer ? box : double(info.fromBox(box));
}

// A value of its own set in every widget, as a person sets it, gives each entry of the record: each widget edits
// its own field, in the right units, and the window has the record at once.
TEST_F(TransferTest, EveryEntryComesFromItsOwnWidget)
{
    SlicerParams sent;
    open();
    int k = 0;
    for (const ParamWidget &p : findParamWidgets(&dlg())) {
        const SlicerParamInfo &info = *p.info;
        ++k;
        if (hasRange(info)) {
            // A value inside the range that the box shows exactly, different for every entry.
            const double step = std::pow(10.0, -info.decimals);
            const double box =
                info.minimum + std::round((info.maximum - info.minimum) * (0.1 + k * 0.01) / step) * step;
            setField(sent, info, recordValue(info, box));
            setWidget(p.widget, box);
        } else if (info.kind == ParamKind::Choice) {
            setField(sent, info, info.maximum);
            setWidget(p.widget, info.maximum);
        } else if (info.kind == ParamKind::Flag) {
            setField(sent, info, info.defaultValue == 0);
            setWidget(p.widget, info.defaultValue == 0);
        }
    }
    sent.RaftConfig = "1;0.3;0.2;45\n";
    sent.GCodeHeader = "M104 S200 ; \xc3\xa4\n";
    sent.GCodeFooter = "M84\n";
    w<QPlainTextEdit>("mRaftConfig")->setPlainText("1;0.3;0.2;45\n");
    w<QPlainTextEdit>("mGCodeHeader")->setPlainText(QString::fromUtf8("M104 S200 ; \xc3\xa4\n"));
    w<QPlainTextEdit>("mGCodeFooter")->setPlainText("M84\n");
    EXPECT_EQ(dlg().currentParams().toJson().toStdString(), sent.toJson().toStdString());
    EXPECT_EQ(host.slicerParams.toJson().toStdString(), sent.toJson().toStdString());
}

TEST_F(TransferTest, TheDefaultsRoundTripToTheSameText)
{
    open().writeParams(SlicerParams());
    EXPECT_EQ(dlg().currentParams().toJson().toStdString(), SlicerParams().toJson().toStdString());
}

// What a box shows of a record value and what the record holds then: the value as given until a person sets
// the box to another, then what the box holds.
TEST_F(TransferTest, BoxesShowAndReadInTheirUnits)
{
    const struct
    {
        const char *key;
        double field; // sent to the form
        double shown; // by the box
        double typed; // then typed into the box
        float read;   // the record gets
    } cases[] = {
        {"InfillDensity", 0.1, 10, 25, 0.25f},        {"InfillDensity", 0.1234, 12, 12, 0.1234f},
        {"InfillDensity", 0.1234, 12, 13, 0.13f},     {"ExtruderSpeedRatio", 100, 100, 100, 100},
        {"ExtruderSpeedRatio", 600, 500, 500, 500},   {"PathSmoothing", 0.1234, 0.12, 0.12, 0.1234f},
        {"PathSmoothing", 0.1234, 0.12, 0.13, 0.13f}, {"FFactor_Support", 1.5, 150, 1000, 10},
        {"InitialLayerSpeed", 0.05, 10, 10, 0.1f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const SlicerParamInfo &info = infoOf(c.key);
        SlicerParams p;
        setField(p, info, c.field);
        dlg().writeParams(p);
        QString name = QString("se") + c.key;
        if (name.contains('_'))
            name = "se" + name.mid(2, 2) + name.mid(name.indexOf('_') + 1);
        auto *box = w<QDoubleSpinBox>(name);
        EXPECT_DOUBLE_EQ(box->value(), c.shown);
        box->setValue(c.typed);
        EXPECT_EQ(fieldValue(dlg().currentParams(), info), double(c.read));
    }
}

// Every box holds a record value beyond its range as the nearest end of the range, and the record gets that.
TEST_F(TransferTest, EveryBoxClampsToItsRange)
{
    for (const SlicerParamInfo &info : slicerParamTable) {
        if (!hasRange(info))
            continue;
        SCOPED_TRACE(info.key);
        const double span = info.maximum - info.minimum;
        for (const double box : {info.minimum - span, info.maximum + span}) {
            SlicerParams p;
            setField(p, info, recordValue(info, box));
            dlg().writeParams(p);
            const double end = box < info.minimum ? info.minimum : info.maximum;
            EXPECT_EQ(fieldValue(dlg().currentParams(), info), recordValue(info, end));
        }
    }
}

// An index that names no item shows the nearest item, and the record holds that.
TEST_F(TransferTest, ComboIndexOutOfRangeShowsTheNearestItem)
{
    const struct
    {
        const char *key;
        int index, shown;
    } cases[] = {{"InfillType", 4, 3}, {"LayerStartPos", 7, 6}, {"PolyFillerAlg", -2, 0}, {"HShellType", 1000, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        SlicerParams p;
        setField(p, infoOf(c.key), c.index);
        dlg().writeParams(p);
        auto *combo = w<QComboBox>(QString("cb") + c.key);
        EXPECT_EQ(combo->currentIndex(), c.shown);
        EXPECT_EQ(fieldValue(dlg().currentParams(), infoOf(c.key)), c.shown);
    }
}

// Parameters beyond what the dialog offers (a hand-edited HeadTemp of 350 in the window's settings) are held to
// the nearest it offers, and the dialog says which, once it shows; the window takes what the dialog holds.
TEST_F(TransferTest, ValuesBeyondTheBoxesAreHeldToThemAndSaid)
{
    host.slicerParams.HeadTemp = 350;
    host.slicerParams.InfillDensity = 1.5f;
    host.slicerParams.LayerHeight = 0.25f;
    open();
    EXPECT_EQ(dlg().currentParams().HeadTemp, 300);
    EXPECT_EQ(host.slicerParams.HeadTemp, 300);
    EXPECT_EQ(host.slicerParams.InfillDensity, 1.0f);
    EXPECT_EQ(host.slicerParams.LayerHeight, 0.25f);
    QString message;
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { message = text; });
    dlg().show();
    EXPECT_TRUE(waitUntil([&] { return !message.isEmpty(); }, 5000));
    EXPECT_EQ(message, "The slicer settings hold values beyond what this dialog offers. It holds the nearest it "
                       "offers in their place:\nInfillDensity 1.5: now 1\nHeadTemp 350: now 300");
}

// readParams writes the named parameters, the listed factors and the height range, and nothing else.
TEST_F(TransferTest, ReadLeavesTheUnlistedFactorsAndSetsTheHeightRange)
{
    open();
    SlicerParams target;
    target.SliceHeightMin = 5;
    target.SliceHeightMax = 12;
    const int untouched[] = {Unknown, Travel, SlicerParams::FactorCount - 1};
    for (int type : untouched) {
        target.FFactor[type] = 3.0f + type;
        target.EFactor[type] = 4.0f + type;
    }
    dlg().readParams(&target);
    EXPECT_EQ(target.SliceHeightMin, 0);
    EXPECT_EQ(target.SliceHeightMax, 1000);
    for (int type : untouched) {
        EXPECT_EQ(target.FFactor[type], 3.0f + type) << type;
        EXPECT_EQ(target.EFactor[type], 4.0f + type) << type;
    }
}

} // namespace test_paramtransfer
