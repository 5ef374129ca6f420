/*
 * Gives the application its dark look, shows message boxes and refreshes combo box lists. Between
 * holdBoxes and the first paint of the window given to showHeldBoxesWhenDrawn, messageBox shows
 * nothing: heldBox queues a closure that calls it again, and FirstPaintWatch later runs the queue
 * in order. Both calls are needed, since nothing else here clears the holding flag. Flag and queue
 * are plain globals without a lock.
 */
#include "common/widgets.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QMessageBox>
#include <QPalette>
#include <QStyleFactory>
#include <QTimer>
#include <utility>

void applyDarkStyle(QApplication *app)
{
    app->setStyle(QStyleFactory::create("Fusion"));
    const QColor dark(53, 53, 53);
    const QColor highlight(42, 130, 218);
    QPalette palette;
    palette.setColor(QPalette::Window, dark);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(25, 25, 25));
    palette.setColor(QPalette::AlternateBase, dark);
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, dark);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, highlight);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    // What cannot be used is greyed, as in the light style: grey texts, inert fields and selections.
    const QColor grey(127, 127, 127);
    // Must follow the calls above: setColor without a group sets the role for all groups, the
    // disabled one included.
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        palette.setColor(QPalette::Disabled, role, grey);
    palette.setColor(QPalette::Disabled, QPalette::Base, dark);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    app->setPalette(palette);
    app->setStyleSheet("QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }");
}

namespace {

bool holding = false;
QList<std::function<void()>> heldBoxes;

// Lets the held boxes go once a widget of the window has painted: queued behind that paint, they come after the
// window has reached the screen.
class FirstPaintWatch : public QObject
{
public:
    // The filter sits on the application because a paint event goes to the child widget being
    // painted, not only to the window. As the window's child, the watch dies with it.
    explicit FirstPaintWatch(QWidget *window) : QObject(window), window(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && widget && widget->window() == window) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, window, [] {
                // Cleared first, because a held messageBox calls itself again and would otherwise
                // go straight back into the queue.
                holding = false;
                // The list is emptied before the first box opens, so a box held anew during that
                // box's event loop does not alter the list being walked.
                for (const std::function<void()> &show : std::exchange(heldBoxes, {}))
                    show();
            });
            deleteLater();
        }
        return false;
    }

private:
    QWidget *window;
};

} // namespace

void holdBoxes()
{
    holding = true;
}

void showHeldBoxesWhenDrawn(QWidget *window)
{
    new FirstPaintWatch(window);
}

bool heldBox(const std::function<void()> &show)
{
    if (holding)
        heldBoxes << show;
    return holding;
}

void messageBoxLater(QObject *context, const QString &text)
{
    QTimer::singleShot(0, context, [text] { messageBox(text); });
}

void messageBox(const QString &text, const QString &detail)
{
    if (heldBox([text, detail] { messageBox(text, detail); }))
        return;
    QMessageBox box;
    box.setText(text);
    box.setInformativeText(detail);
    box.exec();
}

void syncComboItems(QComboBox *combo, const QStringList &items)
{
    const QString current = combo->currentText();
    // Runs backwards so that a removal does not shift the items still to be checked.
    for (int i = combo->count() - 1; i >= 0; --i) {
        if (!items.contains(combo->itemText(i)))
            combo->removeItem(i);
    }
    for (int i = 0; i < items.size(); ++i) {
        if (combo->findText(items[i], Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            combo->insertItem(i, items[i]);
    }
    // If the old text was removed, a combo box that is not editable keeps the selection Qt left it
    // with.
    combo->setCurrentText(current);
}
