#pragma once
// The user's named slicer parameter sets, kept as one JSON text in the settings.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

class SlicerParams;

class SlicerPresets
{
public:
    // Stores the record's JSON under name, replacing a preset of that name; throws a C string for an empty name.
    void StorePreset(const QString &name, const SlicerParams &params);
    // Fills params from the preset (starting from the defaults); false, params untouched, when there is none.
    bool loadPreset(const QString &name, SlicerParams &params) const;
    bool deletePreset(const QString &name);
    // Names in ascending order of their UTF-16 code units.
    QStringList names() const;

    // An indented JSON array of {"Key": name, "Value": parameter JSON text} in name order.
    QByteArray toJson() const;
    // Replaces the collection; anything that is not an array of such objects contributes nothing.
    void fromJson(const QByteArray &json);

private:
    QMap<QString, QByteArray> map;
};
