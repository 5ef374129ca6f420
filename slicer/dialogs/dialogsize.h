#pragma once
// The size check that the dialogs run on themselves once their form is built.
class QWidget;

// A form wider than 1024 or higher than 700 pixels would not fit small screens: each excess is reported in
// a message box, width first; the dialog is built as usual afterwards.
void checkDialogSize(QWidget *w);
