#pragma once
// The widgets of the expert settings form that edit the parameter record, one per entry of slicerParamTable:
// showing a record's value, taking what a person set, and comparing two records entry by entry.
#include "slicer/model/slicerparams.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

class QObject;
class QWidget;

class ParamWidget
{
public:
    // The kind of widget, from the entry's kind; flags have two.
    enum class Kind { DoubleBox, IntBox, Combo, Check, Group, Text };

    ParamWidget(const SlicerParamInfo &info, QWidget *widget, Kind kind);

    // Gives a box the range and decimals of its entry.
    void applyRange() const;
    // Shows the record's value; the box clamps it to its range and rounds it to its decimals. Per-cent boxes
    // show the fraction times 100.
    void write(const SlicerParams &p) const;
    // Stores what the widget holds; a combo box without a current item gives -1.
    void read(SlicerParams &p) const;
    // Calls edited whenever the widget's value changes, for as long as context lives.
    void onChange(QObject *context, const std::function<void()> &edited) const;

    const SlicerParamInfo *info;
    QWidget *widget;
    Kind kind;

private:
    // The widget's value as the record holds it.
    void take(float &v) const;
    void take(int &v) const;
    void take(bool &v) const;
    void take(QByteArray &v) const;
};

// Whether a and b hold the same value of the entry: reals within a relative 1e-5 of the smaller magnitude (so zero
// equals only zero), everything else exactly.
bool sameEntry(const SlicerParamInfo &info, const SlicerParams &a, const SlicerParams &b);

// Copies the entry's value from one record into another.
void copyEntry(const SlicerParamInfo &info, const SlicerParams &from, SlicerParams &to);

// The widget's object name: "se", "cb", "m" by kind, "ch" or "gb" for flags, followed by the key; a factor
// "FFactor_Loop" is edited by "seFFLoop".
QString paramWidgetName(const SlicerParamInfo &info, ParamWidget::Kind kind);

// Every entry's widget among the form's children, in table order. A missing widget, or one of a class that does
// not fit its entry, throws a QString naming the key.
QVector<ParamWidget> findParamWidgets(QWidget *form);
