#pragma once
// The slicer's main window as the tests build it: real windows on the test's own settings store, with mesh and
// project files made here.
#include "common/files.h"
#include "common/ini.h"
#include "slicer/editor/frmmain.h"
#include "slicer/editor/keptwork.h"
#include "slicer/editor/transformpanels.h"
#include "slicer/editor/windowdrop.h"
#include "slicer/editor/windowprogram.h"
#include "slicer/view/btnsys.h"
#include "slicer/view/glviewer.h"
#include "tests/support/testsupport.h"
#include "ui_frmmain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QUrl>

#include <memory>

namespace editortest {

// A binary STL of a box standing on the origin, below the test's folder.
inline QString writeBoxModel(const QString &name, const V3f &size = V3f(20, 10, 30))
{
    const Faces box = Faces::box(Box3f(V3f(0, 0, 0), size));
    const QString path = testsupport::writeTempFile(name, box.exportData(dotSuffix(name)));
    return path;
}

// A project file holding one box per name, each named after its model file.
inline QString writeProject(const QString &name, const QStringList &models)
{
    Project p;
    for (const QString &m : models)
        p.addObject(writeBoxModel(m), false);
    p.arrangeAll();
    return testsupport::writeTempFile(name, p.saveToStr(false));
}

// A tower of layers 0.2 mm apart, each a square of three extruded moves after its Z move: layer i holds lines
// 4i + 1 .. 4i + 4 (line 0 sets the feed).
inline QByteArray towerProgram(int layers)
{
    QByteArray text = "G1 F1200\n";
    for (int i = 0; i < layers; ++i) {
        text += "G1 Z" + QByteArray::number(0.2 * (i + 1), 'f', 2) + "\n";
        text += "G1 X10 Y10 E" + QByteArray::number(3 * i + 1) + "\n";
        text += "G1 X20 Y10 E" + QByteArray::number(3 * i + 2) + "\n";
        text += "G1 X20 Y20 E" + QByteArray::number(3 * i + 3) + "\n";
    }
    return text;
}

// A program's settings with its window smaller than the form's size, which draws each frame several times
// quicker: for the cases that do not depend on where anything stands in the window.
inline QJsonObject withSmallWindow(QJsonObject ini)
{
    ini.insert("FrmMain.Width", 480);
    ini.insert("FrmMain.Height", 360);
    return ini;
}

inline QString autoSavePath()
{
    return dataLocation() + "_lastUnsavedProject.stprj";
}

// The settings of a later start (no welcome project, no update question) with nothing else remembered, and no
// untitled project of an earlier run.
inline void seedLaterStart()
{
    for (const char *key : {"lastProject", "cam", "slicerParams"})
        Ini::setString(key, QString());
    Ini::setInt("askForCheckUpdates", 0);
    Ini::setInt("keptProjectChanged", 0);
    for (const QString &kept : KeptWork::files() + KeptWork::places())
        for (const char *suffix : {"", ".bak", ".changed", ".unreadable"})
            removeFile(kept + suffix);
}

inline std::unique_ptr<FrmMain> openWindow(const QString &startFile = QString())
{
    return std::make_unique<FrmMain>(startFile);
}

// A window of a later start, shown and active, as the keys and the panels' focus need it.
inline std::unique_ptr<FrmMain> openActiveWindow()
{
    seedLaterStart();
    auto w = openWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    QCoreApplication::processEvents();
    return w;
}

// The file that a save dialog proposes as the user sees it: its folder and the name in its name box (without the
// extension that saving adds to a name that has none).
inline QString proposedFile(QFileDialog *dialog)
{
    const auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
    return dialog->directory().absolutePath() + "/" + (name ? name->text() : QString());
}

inline QString settingsFile()
{
    return QSettings("Orvanti", QCoreApplication::applicationName()).fileName();
}

// Every setting of the store, as the program writes them.
inline QJsonObject storedSettings()
{
    Ini::store();
    return QJsonDocument::fromJson(QSettings(settingsFile(), QSettings::IniFormat).value("iniData").toByteArray())
        .object();
}

// Sets each of these settings again. The store lives as long as the process, and every window of it starts with
// what the store holds: a test that leaves windows' settings changed puts back those it found.
inline void putBackSettings(const QJsonObject &settings)
{
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (it->isString())
            Ini::setString(it.key(), it->toString());
        else
            Ini::setDouble(it.key(), it->toDouble());
    }
}

// Real drag events at a point over the bed, carrying the files as URLs.
struct Drag
{
    explicit Drag(const QStringList &files)
    {
        QList<QUrl> urls;
        for (const QString &f : files)
            urls << QUrl::fromLocalFile(f);
        mime.setUrls(urls);
    }
    bool enter(QWidget *w, QPoint at = QPoint(450, 420))
    {
        QDragEnterEvent e(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
        return e.isAccepted();
    }
    void move(QWidget *w, QPoint at)
    {
        QDragMoveEvent e(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    void leave(QWidget *w)
    {
        QDragLeaveEvent e;
        QApplication::sendEvent(w, &e);
    }
    void drop(QWidget *w, QPoint at = QPoint(450, 420))
    {
        QDropEvent e(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    QMimeData mime;
};

} // namespace editortest
