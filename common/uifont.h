#pragma once
// The font of every window of both programs: the forms have fixed sizes, so their texts are set in one font at
// one pixel size whatever the desktop's default font is.
#include <QStringList>

class QApplication;
class QComboBox;
class QLabel;

// The font files the programs bring (Debian's fonts-dejavu-core): regular first, then the bold of rich texts.
QStringList uiFontFiles();
// The pixel size of the programs' texts.
constexpr int uiFontPixelSize = 12;

// Loads the font files and makes their family at uiFontPixelSize the application's font. When the regular face
// cannot be loaded, the log says so and the desktop's font stays, set to the same pixel size. Returns whether
// the programs' own font is in use.
bool applyUiFont(QApplication *app, const QStringList &files = uiFontFiles());

// A label or combo box narrower at its maximum width than its texts in the programs' font (a control of a form
// made for a narrower font) takes a font smaller by whole pixels until its texts fit, down to a size that stays
// legible.
void fitLabelFont(QLabel *label);
void fitComboFont(QComboBox *combo);
