/*
 * Measures whether the texts on a form fit their widgets, using the font and style in force at the
 * time. cutTexts() runs a Walker down the widget tree: walk() checks a widget before its children,
 * check() works out the needed and the available width by widget class, and report() alone decides
 * what goes into the list. Tab pages are brought to the front in turn, so the form's current tab
 * changes during the walk and events are processed. ProgramLook changes the look of the whole
 * application, and has to exist before the measuring if the texts are to be judged in the
 * programs' own look.
 */
#include "tests/support/formtexts.h"

#include "common/widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QtMath>

#include <algorithm>

namespace testsupport {

namespace {

// Serves one walk: cut is not emptied between walks. The form is borrowed and must outlive the
// walker.
class Walker
{
public:
    explicit Walker(QWidget *form) : form(form) {}

    void walk(QWidget *w)
    {
        // isVisibleTo() answers as if the form were shown, so the form need not be on the screen.
        // The form itself is exempt, because one not yet shown counts as hidden and would end the
        // walk at once.
        if (w != form && !w->isVisibleTo(form))
            return;
        check(w);
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            const int current = tabs->currentIndex();
            for (int i = 0; i < tabs->count(); ++i) {
                // Pages other than the current one are hidden and walk() would pass over them.
                // Processing events lets the pending layout run, so that the page's widgets have
                // their final widths when measured.
                tabs->setCurrentIndex(i);
                QApplication::processEvents();
                walk(tabs->widget(i));
            }
            // Puts back the tab the form came with; slots on currentChanged have run for the
            // switches in between.
            tabs->setCurrentIndex(current);
            QApplication::processEvents();
            walkChildren(w, tabs);
            return;
        }
        walkChildren(w, nullptr);
    }

    QStringList cut;

private:
    // The children of w, without the pages of a tab widget (walked one by one) but with its tab bar.
    void walkChildren(QWidget *w, QTabWidget *tabs)
    {
        // Direct children only: the recursion does the rest, so a hidden widget takes its whole
        // branch out of the walk.
        for (QWidget *child : w->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            // This is the name Qt gives the stack that holds the pages. Going into it here would
            // report the current page a second time.
            if (tabs && child->objectName() == "qt_tabwidget_stackedwidget")
                continue;
            walk(child);
        }
    }

    // A text's advance ends with the blank side bearing of its last glyph: a pixel short of it cuts nothing.
    void report(const QWidget *w, const QString &text, int needs, int has)
    {
        // With 50 px available, a text of 51 px passes and one of 52 px is listed.
        if (needs > has + 1)
            cut << QString("%1: %2 (needs %3 px, has %4)").arg(w->objectName(), text).arg(needs).arg(has);
    }

    void check(QWidget *w)
    {
        const QFontMetrics fm = w->fontMetrics();
        QStyle *style = w->style();
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (label->text().isEmpty() || label->wordWrap())
                return;
            // The margin counts on both sides, the indent once, and a negative indent, QLabel's
            // default, as none: 100 px of contents with margin 2 and indent -1 leave 96.
            const int room = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
            report(w, label->text(), labelWidth(label), room);
        } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
            QStyleOptionButton option;
            // initFrom() takes over the rectangle, state and font, but not the text, which is set
            // by hand.
            option.initFrom(box);
            option.text = box->text();
            const QRect room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            // TextShowMnemonic leaves the marking ampersand out of the width: "&Open" is as wide
            // as "Open".
            report(w, box->text(), fm.size(Qt::TextShowMnemonic, box->text()).width(), room.width());
        } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
            QStyleOptionButton option;
            option.initFrom(radio);
            option.text = radio->text();
            const QRect room = style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
            report(w, radio->text(), fm.size(Qt::TextShowMnemonic, radio->text()).width(), room.width());
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            if (button->text().isEmpty())
                return;
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.features = button->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
            const QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            int needs = fm.size(Qt::TextShowMnemonic, button->text()).width();
            // The icon and a 4 px gap share the contents with the text: 40 px of text with a 16 px
            // icon need 60.
            if (!button->icon().isNull())
                needs += button->iconSize().width() + 4;
            report(w, button->text(), needs, room.width());
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            if (group->title().isEmpty())
                return;
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.lineWidth = 1;
            option.textAlignment = group->alignment();
            // The style goes by this list when it places the title, so the check box has to be
            // named in it to get its room.
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            if (group->isCheckable())
                option.subControls |= QStyle::SC_GroupBoxCheckBox;
            // The title is drawn into its own rectangle, which may be narrower than the text; with its check box it
            // is cut where it passes the box's edges.
            const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            report(w, group->title(), fm.size(Qt::TextShowMnemonic, group->title()).width(), label.width());
            QRect title = label;
            if (group->isCheckable())
                title |= style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, group);
            // right() is the last pixel inside, hence the + 1: a title from 8 with a width of 50
            // ends at 57 and needs 58.
            report(w, group->title(), title.right() + 1, group->width());
            // An overhang on the left becomes a positive need against no room: a left edge of -5
            // needs 5 px. From -1 upwards nothing is reported.
            report(w, group->title(), -title.left(), 0);
        } else if (auto *bar = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < bar->count(); ++i) {
                const QRect tab = bar->tabRect(i);
                const int hspace = style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
                // The style's padding is part of what a tab needs, so a text that just fits the
                // bare tab is still listed.
                report(w, bar->tabText(i), fm.size(Qt::TextShowMnemonic, bar->tabText(i)).width() + hspace,
                       tab.width());
                // Catches a tab that is wide enough itself but runs past the end of the bar; one
                // tab can thus be listed twice.
                report(w, bar->tabText(i), tab.right() + 1, bar->width());
            }
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            option.frame = combo->hasFrame();
            const QRect field =
                style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            // All items are measured, not just the current one, since the list depends on what
            // could be chosen.
            for (int i = 0; i < combo->count(); ++i) {
                int needs = fm.horizontalAdvance(combo->itemText(i));
                if (!combo->itemIcon(i).isNull())
                    needs += combo->iconSize().width() + 4;
                report(w, combo->itemText(i), needs, field.width());
            }
        }
    }

    // Plain text by its widest line; rich text as the label lays it out (no document margin).
    static int labelWidth(const QLabel *label)
    {
        // AutoText leaves the choice to the text, decided here by the same Qt function the label
        // uses.
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (rich) {
            QTextDocument document;
            document.setDefaultFont(label->font());
            document.setDocumentMargin(0);
            document.setHtml(label->text());
            // The ideal width is fractional; rounding up keeps 80.2 from passing as 80.
            return qCeil(document.idealWidth());
        }
        // A label treats the ampersand as a mnemonic only when it has a buddy; otherwise it is
        // drawn and takes width.
        const int flags = label->buddy() ? Qt::TextShowMnemonic : 0;
        return label->fontMetrics().size(flags, label->text()).width();
    }

    QWidget *form;
};

} // namespace

// The initialisers save the old look before the body changes it. The style is kept by name because
// QApplication deletes a style when another replaces it.
ProgramLook::ProgramLook() : style(qApp->style()->objectName()), palette(QApplication::palette())
{
    applyDarkStyle(qApp);
}

ProgramLook::~ProgramLook()
{
    // The sheet is emptied, not put back, so the object expects that none was set before it.
    qApp->setStyleSheet(QString());
    QApplication::setPalette(palette);
    QApplication::setStyle(QStyleFactory::create(style));
}

QStringList cutTexts(QWidget *form)
{
    Walker walker(form);
    walker.walk(form);
    return walker.cut;
}

} // namespace testsupport
