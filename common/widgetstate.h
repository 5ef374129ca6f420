#pragma once
// What the forms remember between runs: window geometry, the values of chosen widgets and the folder last used with
// each kind of file dialog, all kept in the settings store under keys made from object names.
#include <QList>
#include <QString>

class QObject;
class QWidget;

// The outermost parent; nullptr for a null object or one without parent.
QObject *topLevelAncestor(QObject *object);
// "Form.widget" from the outermost ancestor's and the widget's object names; the widget's own name without parent.
QString widgetKey(QWidget *widget);

// Line edits, combo boxes, spin boxes, sliders, check boxes, radio buttons and group boxes (exact classes only);
// any other class throws the QString "unhandled type in INI operation: " and its class name.
// A key that was never stored leaves the widget as it is.
void restoreWidget(QWidget *widget);
void restoreWidgets(const QList<QWidget *> &widgets);
void saveWidget(QWidget *widget);
void saveWidgets(const QList<QWidget *> &widgets);

// Keys: object name + ".PosX", ".PosY", ".Width", ".Height", ".Maximized". A maximized window keeps the normal
// geometry stored before it was maximized.
void restoreWindowGeometry(QWidget *window);
void saveWindowGeometry(QWidget *window);

// The folder last used with the dialog key, ending with "/"; the home folder when none is remembered.
QString dialogFolder(const QString &dialogKey);
void storeDialogFolder(const QString &dialogKey, const QString &filePath);

// An empty start folder opens the dialog in the key's folder. Returns the chosen file, empty when cancelled.
QString openFileDialog(QWidget *parent, const QString &caption, const QString &folder, const QString &filter,
                       const QString &dialogKey);
// A default name without folder (a leading "./" removed) is proposed in the key's folder. A name typed without an
// extension gets that of the chosen file type.
QString saveFileDialog(QWidget *parent, const QString &caption, const QString &defaultName, const QString &filter,
                       const QString &dialogKey);
