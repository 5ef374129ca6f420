/*
 * Keeps one parameter record and the form's widgets in step: the record is written to the widgets
 * while showing is set, and edits made outside that time are read back one entry at a time.
 */
#include "slicer/dialogs/paramrecord.h"

#include <QWidget>

ParamRecord::ParamRecord(QWidget *form) : QObject(form), paramWidgets(findParamWidgets(form))
{
    showing = true;
    for (int i = 0; i < paramWidgets.size(); ++i) {
        const ParamWidget &w = paramWidgets.at(i);
        w.applyRange();
        w.write(record);
        // Captures the index, since the loop's reference ends with each pass.
        w.onChange(this, [this, i] { edited(paramWidgets.at(i)); });
    }
    showing = false;
}

void ParamRecord::show(const SlicerParams &params)
{
    record = params;
    showing = true;
    for (const ParamWidget &w : qAsConst(paramWidgets))
        w.write(record);
    // Lowered before changed() goes out, so that listeners may set widgets as edits.
    showing = false;
    emit changed();
}

bool ParamRecord::sameAs(const SlicerParams &other) const
{
    for (const ParamWidget &w : paramWidgets)
        if (!sameEntry(*w.info, record, other))
            return false;
    return true;
}

void ParamRecord::edited(const ParamWidget &w)
{
    if (showing)
        return;
    w.read(record);
    emit changed();
}
