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

    // The states of a job; the main board runs FlashMain then Close, the display board DisplayErase through
    // DisplayExit then Close, with CommandFailed before Close when a line to the printer did not go out.
    enum State : int {
        Idle = 0,
        FlashMain = 15,
        CommandFailed = 17,
        DisplayErase = 18,         // the display board's erase request to the printer
        DisplaySecondCommand = 19, // the printer hands its line to the display's boot loader
        FlashDisplay = 20,
        DisplayExit = 21, // the printer takes its line back and restarts
        Close = 22,
    };

    mWORKER() = default;

    void setData(const QByteArray &applet, const QByteArray &mainImage, const QByteArray &displayImage,
                 FwStatusFn status);
    // False, changing nothing, unless the worker is Idle.
    bool start(State state, const QString &portName, bool displayFlag);
    // Runs the states until the job ends; 0 when the board was flashed. Throws "Timeout" when the boot loader
    // falls silent.
    int Run();
    WriteResult WriteStr(const char *text);

    bool running = false;
    State state = Idle;
    State previousState = Idle; // logged by CommandFailed
    bool displayFlag = false;
    int bootLoaderResult = 0;

private:
    void setState(State next);
    bool openPort();
    void flash(const QByteArray &image, SAM_BA::TransferMode mode);

    FwStatusFn status;
    QString portName;
    std::unique_ptr<QSerialPort> port;
    QByteArray flashApplet;
    QByteArray mainImage;
    QByteArray displayImage;
};
