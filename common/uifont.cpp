/*
 * Sets the application's font and shrinks it on single controls whose texts are too wide.
 * applyUiFont takes the family from the first file; fitLabelFont and fitComboFont hand fitFont
 * their texts and a function giving the width available at a given font. Both start from the
 * control's current font, so they belong after applyUiFont.
 */
#include "common/uifont.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <functional>

QStringList uiFontFiles()
{
    const QString folder = "/usr/share/fonts/truetype/dejavu/";
    return {folder + "DejaVuSans.ttf", folder + "DejaVuSans-Bold.ttf"};
}

bool applyUiFont(QApplication *app, const QStringList &files)
{
    QString family;
    for (const QString &file : files) {
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty()) {
            qWarning().noquote() << "The font file" << file << "cannot be loaded.";
            // Without the first file's family the rest are not tried; once it is known, a later
            // failure only costs that face.
            if (family.isEmpty()) {
                qWarning().noquote() << "The desktop's font is used in its place: texts may be cut.";
                break;
            }
            continue;
        }
        if (family.isEmpty())
            family = families.first();
    }
    QFont font = family.isEmpty() ? QApplication::font() : QFont(family);
    font.setPixelSize(uiFontPixelSize);
    app->setFont(font);
    return !family.isEmpty();
}

namespace {

// The font of w made smaller by whole pixels until every text fits the room it has at its maximum width.
void fitFont(QWidget *w, const QStringList &texts, const std::function<int(const QFont &)> &room)
{
    QFont font = w->font();
    // A font set in points reports a pixel size of -1, which would end the loop below at once.
    if (font.pixelSize() <= 0)
        font.setPixelSize(QFontInfo(font).pixelSize());
    const auto fits = [&] {
        const QFontMetrics metrics(font);
        const int available = room(font);
        return std::all_of(texts.begin(), texts.end(),
                           [&](const QString &t) { return metrics.horizontalAdvance(t) <= available; });
    };
    // Stops at 8 pixels even if a text is still too wide; the room is asked anew for each size.
    while (font.pixelSize() > 8 && !fits())
        font.setPixelSize(font.pixelSize() - 1);
    w->setFont(font);
}

} // namespace

void fitLabelFont(QLabel *label)
{
    // Frame and both margins: width 100, contents 98 and margin 2 give 6, so a maximum width of 80
    // leaves 74.
    const int frame = label->width() - label->contentsRect().width() + 2 * label->margin();
    fitFont(label, {label->text()}, [&](const QFont &) { return label->maximumWidth() - frame; });
}

void fitComboFont(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    // The field beside the arrow, as the combo box's style lays it out at the maximum width.
    fitFont(combo, items, [&](const QFont &font) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.fontMetrics = QFontMetrics(font);
        option.rect = QRect(0, 0, combo->maximumWidth(), QFontMetrics(font).height() + 8);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        return combo->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
            .width();
    });
}
