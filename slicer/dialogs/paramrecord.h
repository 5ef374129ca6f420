#pragma once
// The expert form's parameter record. Its widgets show the record and a person's edits set it; a widget holds
// nothing of its own. So a value that a box cannot show exactly (0.15 in a box of one decimal, a per-cent box's
// 10.5) stays in the record as it was given until someone edits that box, and whatever reads the record (the
// window, a preset, an export, the comparison with a preset) gets what was given or typed, never a box's rounding.
#include "slicer/dialogs/paramwidgets.h"
#include "slicer/model/slicerparams.h"

#include <QObject>
#include <QVector>

class ParamRecord : public QObject
{
    Q_OBJECT

public:
    // Binds the form's parameter widgets, each box given its range and decimals by slicerParamTable; the record
    // holds the defaults until show(). The record is the form's child.
    explicit ParamRecord(QWidget *form);

    const SlicerParams &params() const { return record; }
    // Takes the whole record and shows it.
    void show(const SlicerParams &params);
    // Whether every entry equals the other record's by the rule of sameEntry.
    bool sameAs(const SlicerParams &other) const;
    const QVector<ParamWidget> &widgets() const { return paramWidgets; }

signals:
    // The record changed: a person edited a widget, or a record was shown.
    void changed();

private:
    void edited(const ParamWidget &w);

    SlicerParams record;
    QVector<ParamWidget> paramWidgets;
    bool showing = false; // the widgets are being set from the record, not by a person
};
