#pragma once
// The expert settings dialog as the main window runs it: built without parent over a plain host, filled with the
// host's parameters; every test starts without presets or a remembered selection.
#include "common/ini.h"
#include "slicer/dialogs/frmslicer.h"
#include "slicer/dialogs/paramwidgets.h"
#include "slicer/dialogs/plainslicerhost.h"
#include "slicer/model/meshgen.h"
#include "slicer/model/presets.h"
#include "slicer/model/slicerparams.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QList>
#include <QPair>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <utility>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace frmslicertest {

inline const SlicerParamInfo &infoOf(const char *key)
{
    const auto it = std::find_if(slicerParamTable.begin(), slicerParamTable.end(),
                                 [&](const SlicerParamInfo &info) { return qstrcmp(info.key, key) == 0; });
    if (it == slicerParamTable.end())
        throw QString("no parameter ") + key;
    return *it;
}

// The record's value of a number or flag entry, as a double.
inline double fieldValue(const SlicerParams &p, const SlicerParamInfo &info)
{
    double v = 0;
    info.visit(p, [&](const auto &field) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(field)>, QByteArray>)
            v = double(field);
    });
    return v;
}

inline void setField(SlicerParams &p, const SlicerParamInfo &info, double value)
{
    info.visit(p, [&](auto &field) {
        using T = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<T, bool>)
            field = value != 0;
        else if constexpr (!std::is_same_v<T, QByteArray>)
            field = T(value);
    });
}

// The defaults with the given entries (by key) set.
inline SlicerParams paramsWith(std::initializer_list<std::pair<const char *, double>> values)
{
    SlicerParams p;
    for (const auto &v : values)
        setField(p, infoOf(v.first), v.second);
    return p;
}

// Sets a widget to a value in its own units (per cent for per-cent boxes, the index for combos, 0 or 1 for flags),
// as a person's edit does.
inline void setWidget(QWidget *widget, double value)
{
    if (auto *d = qobject_cast<QDoubleSpinBox *>(widget))
        d->setValue(value);
    else if (auto *i = qobject_cast<QSpinBox *>(widget))
        i->setValue(int(value));
    else if (auto *c = qobject_cast<QComboBox *>(widget))
        c->setCurrentIndex(int(value));
    else if (auto *g = qobject_cast<QGroupBox *>(widget))
        g->setChecked(value != 0);
    else if (auto *b = qobject_cast<QCheckBox *>(widget))
        b->setChecked(value != 0);
}

// The plain host with the real slicer, which a test can watch between progress reports or make refuse.
class TestHost : public PlainSlicerHost
{
public:
    void sliceNow(const SliceProgress &progress, bool noLoad) override
    {
        if (!refusal.isEmpty())
            throw refusal;
        PlainSlicerHost::sliceNow(
            [&](int percent, const QByteArray &chunk) {
                progress(percent, chunk);
                if (afterReport)
                    afterReport(percent);
            },
            noLoad);
    }

    // The offscreen tests have no GL: a black picture of the size asked for.
    QImage renderPreview(GCodeModel *, int width, int height, Camera &, SectionPlanes *, int, int, V3f,
                         WorkArea) override
    {
        QImage img(width, height, QImage::Format_RGB32);
        img.fill(Qt::black);
        return img;
    }

    // A generated 20 mm cube to slice.
    void addCube()
    {
        project.objects.append(Obj(&project.cache));
        Obj &o = project.objects.last();
        Faces mesh = meshgen::cube();
        o.mesh = project.cache.add(mesh);
        o.name = "cube";
        o.meshChanged();
    }

    QString refusal;                      // thrown instead of slicing when set
    std::function<void(int)> afterReport; // after the dialog's progress callback returned
};

class FrmSlicerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Ini::setString("Presets", QString());
        Ini::setString("FrmSlicer.cbPreset", QString());
    }
    void TearDown() override { dialog.reset(); }

    // A new dialog as FrmMain::showFrmSlicer makes it (the last one goes first, storing its presets).
    FrmSlicer &open()
    {
        dialog.reset();
        dialog = std::make_unique<FrmSlicer>();
        dialog->frmMain = &host;
        dialog->writeParams(host.slicerParams);
        return *dialog;
    }
    FrmSlicer &dlg() { return dialog ? *dialog : open(); }

    template<class W = QWidget> W *w(const QString &name)
    {
        W *found = dlg().findChild<W *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    // Shown and active, so that boxes can take the keyboard focus.
    void showActive()
    {
        dlg().show();
        QApplication::setActiveWindow(&dlg());
        dlg().activateWindow();
        QApplication::processEvents();
    }
    QStringList presetNames()
    {
        QStringList names;
        auto *combo = w<QComboBox>("cbPreset");
        for (int i = 0; i < combo->count(); ++i)
            names << combo->itemText(i);
        return names;
    }
    QString tabColour(int index) { return w<QTabWidget>("tabWidget")->tabBar()->tabTextColor(index).name(); }
    // The tab page that holds the widget.
    int tabOf(QWidget *widget)
    {
        auto *tabs = w<QTabWidget>("tabWidget");
        for (QWidget *p = widget; p; p = p->parentWidget())
            if (tabs->indexOf(p) >= 0)
                return tabs->indexOf(p);
        return -1;
    }
    // Presets in the settings as an earlier run left them, and the selection it remembered. An open dialog goes
    // first: it stores its own presets when it goes.
    void seedPresets(const QList<QPair<QString, SlicerParams>> &presets, const QString &selected)
    {
        dialog.reset();
        SlicerPresets stored;
        for (const auto &p : presets)
            stored.StorePreset(p.first, p.second);
        Ini::setString("Presets", QString::fromUtf8(stored.toJson()));
        Ini::setString("FrmSlicer.cbPreset", selected);
    }

    TestHost host;
    std::unique_ptr<FrmSlicer> dialog;
};

} // namespace frmslicertest
