/*
 * Reads parameter files and keeps the named presets in a map from name to JSON text, turning that
 * map into one JSON array and back. Presets stay text until loadPreset parses one, so storing or
 * restoring the collection never checks their values; presetFault does that on request.
 */
#include "slicer/model/presets.h"

#include "common/files.h"
#include "slicer/model/slicerparams.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

QByteArray readParameterFile(const QString &path)
{
    return readDocument(path, {"parameter", "read", "read", maxParameterFileBytes});
}

QString parameterJsonFault(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return QString("not valid JSON at line %1 (offset %2): %3")
            .arg(text.left(error.offset).count('\n') + 1)
            .arg(error.offset)
            .arg(error.errorString());
    return doc.isObject() ? QString() : QString("the parameters must be one JSON object");
}

void SlicerPresets::StorePreset(const QString &name, const SlicerParams &params)
{
    if (name.isEmpty())
        throw "SlicerPresets::StorePreset() name is empty";
    map.insert(name, params.toJson());
}

bool SlicerPresets::loadPreset(const QString &name, SlicerParams &params) const
{
    // A missing name and a preset stored as empty text both yield an empty array here, so both
    // return false before params is touched.
    const QByteArray text = map.value(name);
    if (text.isEmpty())
        return false;
    params.fromJson(text);
    return true;
}

QString SlicerPresets::presetFault(const QString &name) const
{
    return parameterSetFault(map.value(name));
}

bool SlicerPresets::deletePreset(const QString &name)
{
    return map.remove(name) > 0;
}

QStringList SlicerPresets::names() const
{
    return map.keys();
}

QByteArray SlicerPresets::toJson() const
{
    QJsonArray array;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        QJsonObject entry;
        entry.insert(QLatin1String("Key"), it.key());
        entry.insert(QLatin1String("Value"), QString::fromUtf8(it.value()));
        array.append(entry);
    }
    return QJsonDocument(array).toJson();
}

void SlicerPresets::fromJson(const QByteArray &json)
{
    // Cleared before parsing, so text that is not a JSON array leaves an empty collection, not the
    // old one.
    map.clear();
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &element : array) {
        const QJsonObject entry = element.toObject();
        const QString name = entry.value(QLatin1String("Key")).toString();
        if (name.isEmpty())
            continue;
        QByteArray text = entry.value(QLatin1String("Value")).toString().toUtf8();
        const int nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
        // Of entries that share a name, the last one stays.
        map.insert(name, text);
    }
}
