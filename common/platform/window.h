#pragma once
// Bringing a program's window in front of the others.
class QWidget;

// Restores a minimised window to the state it had before (normal or maximised), raises it and gives it the
// focus; a null window is ignored.
void bringWindowToFront(QWidget *window);
