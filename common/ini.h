#pragma once
// All user settings of a program: one flat JSON object, read from the platform settings store on first use and written
// back as a whole on demand and when the application object goes away. Both programs keep their own store.
#include <QJsonObject>
#include <QString>

class Ini
{
public:
    // Every operation works on the program's one store and loads it first. Use only after the application
    // object exists (its name picks the store) and only on the GUI thread.
    static QString getString(const QString &key, const QString &def);
    // A stored number rounded half up; the default when the key is missing or holds no number.
    static int getInt(const QString &key, int def);
    static double getDouble(const QString &key, double def);

    // Booleans are stored as 0 and 1. Every call marks the store changed, even with the old value.
    static void setInt(const QString &key, int value);
    static void setDouble(const QString &key, double value);
    static void setString(const QString &key, const QString &value);

    // Writes the store when it was changed since the last write; logs "ini saved".
    static void store();
    // Why the settings cannot be stored (the platform store could not be read, or cannot be written, or a write
    // failed), said in the log when first found; empty while they can, and again once a store succeeds.
    static QString problem();

private:
    static QJsonObject &load();

    bool loaded = false;
    bool dirty = false;
    QString storeProblem;
    QJsonObject data;
    QString organisation = QStringLiteral("Orvanti");
    QString application;
};

void iniStore();
