// Values between the parameter record and the expert form: what each box shows of a record and what the record
// gets back, walked over slicerParamTable.
#include "tests/dialogs/frmslicerfixture.h"

#include "common/segtype.h"

#include <QComboBox>
#include <QDoubleSpinBox>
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

// A record with a value of its own in every entry comes back whole: each widget edits its own field, in the
// right units.
TEST_F(TransferTest, EveryEntryComesBackFromItsOwnWidget)
{
    SlicerParams sent;
    int k = 0;
    for (const SlicerParamInfo &info : slicerParamTable) {
        ++k;
        if (hasRange(info)) {
            // A value inside the range that the box shows exactly, different for every entry.
            const double step = std::pow(10.0, -info.decimals);
            const double box =
                info.minimum + std::round((info.maximum - info.minimum) * (0.1 + k * 0.01) / step) * step;
            setField(sent, info, recordValue(info, box));
        } else if (info.kind == ParamKind::Choice) {
            setField(sent, info, info.maximum);
        } else if (info.kind == ParamKind::Flag) {
            setField(sent, info, info.defaultValue == 0);
        }
    }
    sent.RaftConfig = "1;0.3;0.2;45\n";
    sent.GCodeHeader = "M104 S200 ; \xc3\xa4\n";
    sent.GCodeFooter = "M84\n";
    open().writeParams(sent);
    const SlicerParams back = dlg().currentParams();
    EXPECT_EQ(back.toJson().toStdString(), sent.toJson().toStdString());
}

TEST_F(TransferTest, TheDefaultsRoundTripToTheSameText)
{
    open().writeParams(SlicerParams());
    EXPECT_EQ(dlg().currentParams().toJson().toStdString(), SlicerParams().toJson().toStdString());
}

// What a box shows of a record value and what a typed value gives the record.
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
        {"InfillDensity", 0.1, 10, 25, 0.25f},        {"InfillDensity", 0.1234, 12, 12, 0.12f},
        {"ExtruderSpeedRatio", 100, 100, 100, 100},   {"ExtruderSpeedRatio", 600, 500, 500, 500},
        {"PathSmoothing", 0.1234, 0.12, 0.12, 0.12f}, {"FFactor_Support", 1.5, 150, 1000, 10},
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

// An index that names no item shows none and comes back as -1.
TEST_F(TransferTest, ComboIndexOutOfRangeShowsNothing)
{
    const struct
    {
        const char *key;
        int index;
    } cases[] = {{"InfillType", 4}, {"LayerStartPos", 7}, {"PolyFillerAlg", -2}, {"HShellType", 1000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        SlicerParams p;
        setField(p, infoOf(c.key), c.index);
        dlg().writeParams(p);
        auto *combo = w<QComboBox>(QString("cb") + c.key);
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_EQ(combo->currentText(), "");
        EXPECT_EQ(fieldValue(dlg().currentParams(), infoOf(c.key)), -1);
    }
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
