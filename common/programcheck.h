#pragma once
// Whether a file's bytes are a G-code program at all, judged before either program shows or prints it.
#include <QByteArray>
#include <QString>

// Why the program (G-code, after any XCode conversion) is no program to show or print, naming where, as the rest of
// a sentence about its file ("is not GCode: a NUL byte at line 3 (byte 17)", "is empty"); empty when it is one.
// Refused: a NUL or another control byte (any but TAB, LF and CR) anywhere; bytes that are not UTF-8 text in what
// goes to the printer (comments, which it never gets, may hold any bytes from 0x80 up); no bytes at all; and a
// text in which no command is a G, M or T code (read as the G-code reader reads them, a numbered line's command
// too): only comments and blank lines, or only other words, as in a mesh's text. Where: the line (from 1, each
// LF, CR LF or lone CR ending one) and the byte offset.
QString programRefusal(const QByteArray &program);
