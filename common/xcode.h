#pragma once
// XCode: a compact binary tool-path stream ("ZCode" header, then fixed-point records) that both programs
// accept in place of G-code text.
#include <QByteArray>
#include <QString>
#include <cstdint>

// The stream turned into G-code text (CR LF lines, ";segType:" comments); any other data unchanged.
QByteArray processXCode(const QByteArray &data);

// The bytes as "[0a ff 01]": lower-case hex pairs separated by blanks; "[]" for no bytes, "" for null.
QString hexBytes(const uint8_t *bytes, int count);
