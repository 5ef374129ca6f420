#pragma once
// The user's named slicer parameter sets, kept as one JSON text in the settings.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

class SlicerParams;

// A preset or parameter file holds one parameter set of a few kilobytes; the limit leaves room for long start
// and end code and stops a file that is no such set before it takes the memory.
constexpr qint64 maxParameterFileBytes = qint64(4) << 20;

// The bytes of a preset or parameter file that the user names, read as documents are read (readDocument): a
// regular file only, opened without blocking, of at most maxParameterFileBytes. Throws a QString message that
// names the file otherwise.
QByteArray readParameterFile(const QString &path);

// Why the text of a parameter file is no parameter set: "not valid JSON at line 3 (offset 41): unterminated
// object", or that it is valid JSON but no object. Empty for a JSON object.
QString parameterJsonFault(const QByteArray &text);

class SlicerPresets
{
public:
    // Stores the record's JSON under name, replacing a preset of that name; throws a C string for an empty name.
    void StorePreset(const QString &name, const SlicerParams &params);
    // Fills params from the preset (starting from the defaults); false, params untouched, when there is none.
    bool loadPreset(const QString &name, SlicerParams &params) const;
    // The first value of the preset that loadPreset would not take as stored or that lies outside the range the
    // settings dialog offers (parameterSetFault), named by its key; empty when it takes every value or there is no
    // such preset. The preset stays as it is either way.
    QString presetFault(const QString &name) const;
    bool deletePreset(const QString &name);
    bool contains(const QString &name) const { return map.contains(name); }
    // Names in ascending order of their UTF-16 code units.
    QStringList names() const;

    // An indented JSON array of {"Key": name, "Value": parameter JSON text} in name order.
    QByteArray toJson() const;
    // Replaces the collection; anything that is not an array of such objects contributes nothing.
    void fromJson(const QByteArray &json);

private:
    QMap<QString, QByteArray> map;
};
