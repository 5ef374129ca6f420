#pragma once
// One flashing job as a small state machine on a serial port of its own. The main board is flashed through
// its boot loader's port; the display board through the printer's own line, which the printer's firmware
// hands to the display's boot loader and takes back afterwards.
#include "host/fw_tool/sam-ba.h"

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <memory>

class mWORKER
{
public:
    // What WriteStr got done: error is the port's error code when fewer bytes went out than asked.
    struct WriteResult
    {
        qint64 asked = 0;
        qint64 written = 0;
        int error = 0;
    };

    // Run's result when the port cannot be opened or a command to the printer does not go out whole; other
    // nonzero results are the boot-loader client's.
    static constexpr int portFailed = 100;

    mWORKER() = default;

    void setData(const QByteArray &applet, const QByteArray &mainImage, const QByteArray &displayImage,
                 FwStatusFn status);
    // False, changing nothing, unless the worker is idle (state 0).
    bool start(int state, const QString &portName, bool displayFlag);
    // Runs the states until the job ends; 0 when the board was flashed. Throws "Timeout" when the boot loader
    // falls silent.
    int Run();
    WriteResult WriteStr(const char *text);

    bool running = false;
    int state = 0;
    int previousState = 0;
    bool displayFlag = false;
    int bootLoaderResult = 0;

private:
    void setState(int next);
    bool openPort();
    void flash(const QByteArray &image, unsigned mode);

    FwStatusFn status;
    QString portName;
    std::unique_ptr<QSerialPort> port;
    QByteArray flashApplet;
    QByteArray mainImage;
    QByteArray displayImage;
};
