#pragma once
// XCode: a compact binary tool-path stream ("ZCode" header, then fixed-point records) that both programs
// accept in place of G-code text.
#include <QByteArray>
#include <QString>
#include <cstdint>

// How far a stream reads. The format has no checksum and no end mark: what can be told damaged is a stream cut
// inside its header or inside a record, and a record whose length does not fit its command's layout.
struct XCodeConversion
{
    QByteArray text;      // G-code of the records read whole; the finishing move follows only a whole stream
    QString damage;       // what is wrong at wholeBytes; empty for a whole stream
    int wholeBytes = 0;   // bytes read as the header and whole records: where the damage begins
    int wholeRecords = 0; // records read whole
};

// The stream converted as far as it reads whole; any other data comes back whole, as the text.
XCodeConversion convertXCode(const QByteArray &data);

// The stream turned into G-code text (CR LF lines, ";segType:" comments); any other data unchanged. A damaged
// stream throws a QString that says what is wrong and how far it reads: part of a program must never pass for
// all of it, to be printed as a shorter one.
QByteArray processXCode(const QByteArray &data);

// The bytes as "[0a ff 01]": lower-case hex pairs separated by blanks; "[]" for no bytes, "" for null.
QString hexBytes(const uint8_t *bytes, int count);
