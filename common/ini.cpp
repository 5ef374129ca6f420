/*
 * Keeps the settings in one in-memory JSON object that the first access fills from QSettings.
 * Getters read that object and setters change it and mark it dirty, so a change reaches the
 * platform store only through a later store(), at the latest the one run as the application object
 * is destroyed.
 */
#include "common/ini.h"

#include "common/utils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSettings>

namespace {

Ini g_ini;

const QString iniDataKey = QStringLiteral("iniData");

// Keeps the first reason and logs it once; later failures leave it alone until a successful store
// clears it.
void noteProblem(QString &problem, const QSettings &settings, const char *what)
{
    if (!problem.isEmpty())
        return;
    problem = QString("Settings cannot be stored in \"%1\" (%2): changes last only until the program ends.")
                  .arg(settings.fileName(), what);
    qWarning().noquote() << problem;
}

} // namespace

QJsonObject &Ini::load()
{
    if (!g_ini.loaded) {
        g_ini.loaded = true;
        g_ini.application = QCoreApplication::applicationName();
        QSettings settings(g_ini.organisation, g_ini.application);
        // A missing entry or text that is not a JSON object gives an empty object, so every getter
        // then returns its default.
        g_ini.data = QJsonDocument::fromJson(settings.value(iniDataKey, QByteArray()).toByteArray()).object();
        if (settings.status() != QSettings::NoError)
            noteProblem(g_ini.storeProblem, settings, "they could not be read");
        else if (!settings.isWritable())
            noteProblem(g_ini.storeProblem, settings, "they cannot be written");
        // The end-of-program write has to happen while Qt is still whole: a QSettings used from a global's
        // destructor meets Qt's own globals already torn down.
        qAddPostRoutine(iniStore);
    }
    return g_ini.data;
}

QString Ini::getString(const QString &key, const QString &def)
{
    // A value of another JSON type counts as missing: a key written by setInt yields `def` here.
    return load().value(key).toString(def);
}

int Ini::getInt(const QString &key, int def)
{
    return roundToInt(float(load().value(key).toDouble(double(def))));
}

double Ini::getDouble(const QString &key, double def)
{
    return load().value(key).toDouble(def);
}

void Ini::setInt(const QString &key, int value)
{
    load().insert(key, value);
    g_ini.dirty = true;
}

void Ini::setDouble(const QString &key, double value)
{
    load().insert(key, value);
    g_ini.dirty = true;
}

void Ini::setString(const QString &key, const QString &value)
{
    load().insert(key, value);
    g_ini.dirty = true;
}

void Ini::store()
{
    load();
    if (!g_ini.dirty)
        return;
    g_ini.dirty = false;
    QSettings settings(g_ini.organisation, g_ini.application);
    settings.setValue(iniDataKey, QJsonDocument(g_ini.data).toJson(QJsonDocument::Indented));
    // QSettings may hold setValue back in memory; sync forces the write, so the status checked
    // next tells whether it worked.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        // Keep the changes pending so that the next store tries again.
        g_ini.dirty = true;
        qWarning() << "ini not saved:" << settings.fileName();
        noteProblem(g_ini.storeProblem, settings, "a write failed");
        return;
    }
    // Storable again (the disk has room again, the folder was mended).
    g_ini.storeProblem.clear();
    qDebug("ini saved");
}

QString Ini::problem()
{
    // Loading first lets a read failure show even when no setting has been used yet.
    load();
    return g_ini.storeProblem;
}

void iniStore()
{
    Ini::store();
}
