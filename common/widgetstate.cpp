#include "common/widgetstate.h"

#include "common/files.h"
#include "common/ini.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <cstring>

namespace {

enum class Stored { String, Double, Int, Flag };

struct WidgetProperty
{
    const char *property;
    Stored kind;
};

// Chosen by exact class name: a subclass may keep its state elsewhere.
WidgetProperty widgetProperty(QWidget *widget)
{
    static const struct
    {
        const char *className;
        WidgetProperty property;
    } table[] = {
        {"QLineEdit", {"text", Stored::String}},       {"QComboBox", {"currentText", Stored::String}},
        {"QDoubleSpinBox", {"value", Stored::Double}}, {"QSlider", {"value", Stored::Double}},
        {"QSpinBox", {"value", Stored::Int}},          {"QCheckBox", {"checked", Stored::Flag}},
        {"QRadioButton", {"checked", Stored::Flag}},   {"QGroupBox", {"checked", Stored::Flag}},
    };
    const char *name = widget->metaObject()->className();
    for (const auto &entry : table) {
        if (std::strcmp(entry.className, name) == 0)
            return entry.property;
    }
    throw QStringLiteral("unhandled type in INI operation: ") + QString::fromLatin1(name);
}

const QString dialogPathsKey = QStringLiteral("openDialogPaths");

QJsonObject &dialogFolders()
{
    static bool parsed = false;
    static QJsonObject folders;
    if (!parsed) {
        parsed = true;
        folders = QJsonDocument::fromJson(Ini::getString(dialogPathsKey, QString()).toUtf8()).object();
    }
    return folders;
}

QString keyPrefix(QWidget *window)
{
    return window->objectName() + ".";
}

// Stored geometry may come from screens that are gone (a monitor unplugged since the last run) or from a hand-edited
// file: a window larger than the screen paints a picture of that size at every frame. The window goes onto the
// screen it overlaps most, or the primary one, no larger than that screen's free area and inside it.
QRect onScreens(const QRect &stored)
{
    const QScreen *best = QGuiApplication::primaryScreen();
    if (!best)
        return stored;
    qint64 bestOverlap = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(stored);
        const qint64 overlap = qint64(common.width()) * common.height();
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = screen;
        }
    }
    const QRect area = best->availableGeometry();
    QRect fitted(stored.topLeft(), stored.size().boundedTo(area.size()).expandedTo(QSize(1, 1)));
    fitted.moveLeft(qBound(area.left(), fitted.left(), area.right() + 1 - fitted.width()));
    fitted.moveTop(qBound(area.top(), fitted.top(), area.bottom() + 1 - fitted.height()));
    return fitted;
}

// Once a window manager has framed the window, the frame too is held to the screen: the stored size is the window's
// own, and a window as large as the screen's free area would reach beyond it by its title bar and borders. The
// frame comes some time after the window shows, and Qt learns its size without an event of the window's: it is
// looked for a few times a second for a while after the show. Without a window manager there is none to find.
class FrameOnScreen : public QObject
{
public:
    explicit FrameOnScreen(QWidget *window) : QObject(window), window(window)
    {
        window->installEventFilter(this);
        look.setInterval(100);
        connect(&look, &QTimer::timeout, this, &FrameOnScreen::hold);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            looks = 0;
            look.start();
        }
        return false;
    }

private:
    void hold()
    {
        const QRect frame = window->frameGeometry();
        const QRect inner = window->geometry();
        if (frame == inner) {
            if (++looks >= 30)
                look.stop();
            return;
        }
        look.stop();
        window->removeEventFilter(this);
        deleteLater();
        const QRect held = onScreens(frame);
        if (held != frame && !window->isMaximized() && !window->isFullScreen())
            window->setGeometry(inner.adjusted(held.left() - frame.left(), held.top() - frame.top(),
                                               held.right() - frame.right(), held.bottom() - frame.bottom()));
    }

    QWidget *const window;
    QTimer look;
    int looks = 0;
};

} // namespace

QObject *topLevelAncestor(QObject *object)
{
    if (!object || !object->parent())
        return nullptr;
    while (object->parent())
        object = object->parent();
    return object;
}

QString widgetKey(QWidget *widget)
{
    if (!widget)
        return QString();
    const QObject *top = topLevelAncestor(widget);
    return top ? top->objectName() + "." + widget->objectName() : widget->objectName();
}

void restoreWidget(QWidget *widget)
{
    const WidgetProperty p = widgetProperty(widget);
    const QString key = widgetKey(widget);
    const QVariant current = widget->property(p.property);
    QVariant value;
    switch (p.kind) {
    case Stored::String:
        value = Ini::getString(key, current.toString());
        break;
    case Stored::Double:
        value = Ini::getDouble(key, current.toDouble());
        break;
    case Stored::Int:
        value = Ini::getInt(key, current.toInt());
        break;
    case Stored::Flag:
        value = Ini::getInt(key, current.toBool() ? 1 : 0) != 0;
        break;
    }
    widget->setProperty(p.property, value);
}

void restoreWidgets(const QList<QWidget *> &widgets)
{
    for (QWidget *w : widgets)
        restoreWidget(w);
}

void saveWidget(QWidget *widget)
{
    const WidgetProperty p = widgetProperty(widget);
    const QString key = widgetKey(widget);
    const QVariant current = widget->property(p.property);
    switch (p.kind) {
    case Stored::String:
        Ini::setString(key, current.toString());
        break;
    case Stored::Double:
        Ini::setDouble(key, current.toDouble());
        break;
    case Stored::Int:
        Ini::setInt(key, current.toInt());
        break;
    case Stored::Flag:
        Ini::setInt(key, current.toBool() ? 1 : 0);
        break;
    }
}

void saveWidgets(const QList<QWidget *> &widgets)
{
    for (QWidget *w : widgets)
        saveWidget(w);
}

void restoreWindowGeometry(QWidget *window)
{
    const QString prefix = keyPrefix(window);
    if (Ini::getInt(prefix + "Width", 0) <= 0)
        return;
    const QRect g = window->geometry();
    // Bounded first, so that the corners of any stored numbers are ints.
    const auto stored = [&](const char *name, int current) {
        constexpr int farthest = 1 << 24;
        return qBound(-farthest, Ini::getInt(prefix + name, current), farthest);
    };
    window->setGeometry(onScreens(
        QRect(stored("PosX", g.x()), stored("PosY", g.y()), stored("Width", g.width()), stored("Height", g.height()))));
    new FrameOnScreen(window);
    if (Ini::getInt(prefix + "Maximized", 0) != 0)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

void saveWindowGeometry(QWidget *window)
{
    const QString prefix = keyPrefix(window);
    const bool maximized = window->isMaximized();
    if (!maximized) {
        const QRect g = window->geometry();
        Ini::setInt(prefix + "PosX", g.x());
        Ini::setInt(prefix + "PosY", g.y());
        Ini::setInt(prefix + "Width", g.width());
        Ini::setInt(prefix + "Height", g.height());
    }
    Ini::setInt(prefix + "Maximized", maximized ? 1 : 0);
}

QString dialogFolder(const QString &dialogKey)
{
    const QJsonValue folder = dialogFolders().value(dialogKey);
    return folder.isString() ? folder.toString() : QDir::homePath() + "/";
}

void storeDialogFolder(const QString &dialogKey, const QString &filePath)
{
    if (dialogKey.isEmpty() || filePath.isEmpty())
        return;
    QJsonObject &folders = dialogFolders();
    folders.insert(dialogKey, folderOf(filePath));
    Ini::setString(dialogPathsKey, QString::fromUtf8(QJsonDocument(folders).toJson(QJsonDocument::Indented)));
}

QString openFileDialog(QWidget *parent, const QString &caption, const QString &folder, const QString &filter,
                       const QString &dialogKey)
{
    const QString start = folder.isEmpty() ? dialogFolder(dialogKey) : folder;
    const QString path = QFileDialog::getOpenFileName(parent, caption, start, filter);
    if (!path.isEmpty())
        storeDialogFolder(dialogKey, path);
    return path;
}

namespace {

// The extension of a file type's first pattern, without its dot ("stl" of "STL(*.stl)"); "" for "*" or none.
QString filterSuffix(const QString &nameFilter)
{
    static const QRegularExpression firstPattern(R"(\(\s*\*\.([^\s*?;)]+))");
    return firstPattern.match(nameFilter).captured(1);
}

} // namespace

QString saveFileDialog(QWidget *parent, const QString &caption, const QString &defaultName, const QString &filter,
                       const QString &dialogKey)
{
    QString proposal = defaultName;
    if (proposal.startsWith(QLatin1String("./")))
        proposal.remove(0, 2);
    if (!proposal.contains('/'))
        proposal = dialogFolder(dialogKey) + proposal;
    QString chosenType;
    QString path = QFileDialog::getSaveFileName(parent, caption, proposal, filter, &chosenType);
    // A name typed without an extension gets the chosen type's: otherwise the type's filter would hide the file
    // the next time it is looked for. The dialog asked about replacing the name as typed, so a file of the
    // completed name is asked about here.
    const QString suffix = filterSuffix(chosenType);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty() && !suffix.isEmpty()) {
        path += "." + suffix;
        if (QFileInfo::exists(path) &&
            QMessageBox::warning(
                parent, caption,
                QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return QString();
    }
    if (!path.isEmpty())
        storeDialogFolder(dialogKey, path);
    return path;
}
