#pragma once
// Where the host gets printer firmware: the firmware server (scheme and host, a setting) and what it answers.
#include <QByteArray>
#include <QString>

// Settings key "firmwareServer": scheme and host of the firmware server (serverSetting): firmware is flashed only
// from a server the user or the packager has named. Read on the GUI thread.
QString firmwareServer();
// The server's host name, shown to the user while firmware downloads.
QString firmwareServerDomain();

// The version number at the start of the server's "/version" answer: its leading decimal digits; 0 when there are
// none or they do not fit an int.
int firmwareVersionFromBody(const QByteArray &body);
