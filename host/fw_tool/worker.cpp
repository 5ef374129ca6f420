/*
 * Flashes one printer board over a serial port as a state machine. setData hands over the images
 * and resets the state to Idle, start picks the first state, and Run then steps through the states
 * on the calling thread until one of them returns or throws. The main board takes one flashing
 * state; the display board first needs two printer commands, and afterwards an exit and restart
 * through the reopened port. Failed commands and finished runs meet in Close, which decides the
 * outcome.
 */
#include "host/fw_tool/worker.h"

#include "host/fw_tool/fwsleep.h"
#include "host/fw_tool/guardcommands.h"

#include <QCoreApplication>
#include <QDebug>
#include <cstring>

namespace {

constexpr int maxCommandBytes = 1024;

void logStep(const char *name, int value = 0)
{
    qDebug() << name << value;
}

} // namespace

void mWORKER::setData(const QByteArray &applet, const QByteArray &main, const QByteArray &display, FwStatusFn statusFn)
{
    flashApplet = applet;
    mainImage = main;
    displayImage = display;
    status = std::move(statusFn);
    state = Idle;
}

// Refuses with false unless the state is Idle, so a job already chosen keeps its port name and its
// target.
bool mWORKER::start(State newState, const QString &name, bool display)
{
    if (state != Idle)
        return false;
    portName = name;
    displayFlag = display;
    previousState = state;
    state = newState;
    return true;
}

void mWORKER::setState(State next)
{
    previousState = state;
    state = next;
}

// An open port counts as success, so DisplayExit can call this whether Program closed the port
// after restarting the chip or left it open after a failure.
bool mWORKER::openPort()
{
    if (port->isOpen() || port->open(QIODevice::ReadWrite))
        return true;
    logStep("i_CONNECTERROR", -1);
    return false;
}

mWORKER::WriteResult mWORKER::WriteStr(const char *text)
{
    WriteResult result;
    result.asked = qint64(strnlen(text, maxCommandBytes));
    qDebug() << "WRw" << result.asked << QByteArray(text, int(result.asked));
    port->waitForBytesWritten(300);
    result.written = port->write(text, result.asked);
    port->flush();
    // A line the printer did not take in time is as lost as one the port refused.
    while (port->bytesToWrite() > 0 && port->waitForBytesWritten(300)) {
    }
    // Bytes still queued count as unwritten: of the 10 bytes of "M9652 S58" and its newline, 4
    // left in the queue give min(10, 10 - 4) = 6, which is short and sets error. A refused write
    // gives -1 and ends the same way.
    result.written = std::min(result.written, result.asked - port->bytesToWrite());
    if (result.written < result.asked)
        result.error = port->error() != QSerialPort::NoError ? int(port->error()) : int(QSerialPort::TimeoutError);
    return result;
}

// When Program throws, bootLoaderResult keeps the 0 set by Run, so the exception is the only sign
// of that failure.
void mWORKER::flash(const QByteArray &image, SAM_BA::TransferMode mode)
{
    SAM_BA client(port.get(), flashApplet, image, status);
    bootLoaderResult = int(client.Program(mode));
}

int mWORKER::Run()
{
    port = std::make_unique<QSerialPort>();
    port->setPortName(portName);
    port->setBaudRate(2500000, QSerialPort::AllDirections);
    running = true;
    bootLoaderResult = 0;
    bool failed = false;
    const char *displayFailure = nullptr; // thrown once the printer has its line back
    // Runs on every return and throw, and destroys the port on the thread that created it before
    // running turns false.
    struct Done
    {
        mWORKER *w;
        ~Done()
        {
            w->port.reset();
            w->running = false;
        }
    } done{this};

    for (;;) {
        QCoreApplication::processEvents();
        switch (state) {
        case Idle:
            fwSleep(100, FwWait::Pace);
            break;
        case FlashMain:
            if (!openPort()) {
                setState(Idle);
                return portFailed;
            }
            logStep("i_CONNECT");
            logStep("i_PROGRAMMRV");
            logStep("i_STARTWORK");
            flash(mainImage, SAM_BA::TransferMode::Raw);
            setState(Close);
            break;
        case DisplayErase: {
            if (!openPort()) {
                setState(Idle);
                return portFailed;
            }
            const QByteArray line = QByteArray(fwguard::DisplayErase) + "\n";
            setState(WriteStr(line.constData()).error ? CommandFailed : DisplaySecondCommand);
            break;
        }
        case DisplaySecondCommand: {
            fwSleep(300, FwWait::Pace);
            const QByteArray line = QByteArray(fwguard::DisplayBootLoader) + "\n";
            setState(WriteStr(line.constData()).error ? CommandFailed : FlashDisplay);
            break;
        }
        case FlashDisplay:
            logStep("i_PROGRAMHMI");
            logStep("i_STARTWORK");
            fwSleep(300, FwWait::Pace);
            // The printer hands its line to the display's boot loader until it hears the exit: a boot loader
            // that falls silent must not leave it there, so the exit and restart still go out.
            try {
                flash(displayImage, SAM_BA::TransferMode::Xmodem);
            } catch (const char *text) {
                // Keeping the bare pointer is enough, because the client throws string literals.
                displayFailure = text;
            }
            setState(DisplayExit);
            break;
        case DisplayExit:
            if (!openPort()) {
                setState(Idle);
                return portFailed;
            }
            logStep("i_CONNECT");
            if (displayFlag) {
                const QByteArray lines =
                    QByteArray("\n") + fwguard::LeaveBootLoader + "\nM105\n" + fwguard::Restart + "\n";
                if (WriteStr(lines.constData()).error) {
                    setState(CommandFailed);
                    break;
                }
            }
            setState(Close);
            break;
        case CommandFailed:
            // previousState is the state whose write failed, since setState saved it on the way
            // here.
            logStep("i_NOTCOMPLETED", previousState);
            failed = true;
            setState(Close);
            break;
        case Close:
            logStep("i_CLOSEPORT");
            setState(Idle);
            // A silent boot loader outranks a failed command, and that outranks the client's
            // result.
            if (displayFailure)
                throw displayFailure;
            return failed ? portFailed : bootLoaderResult;
        default:
            fwSleep(100, FwWait::Pace);
            return portFailed;
        }
    }
}
