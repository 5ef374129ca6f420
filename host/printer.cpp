#include "host/printer.h"

#include "common/files.h"
#include "common/ipc.h"
#include "common/strnum.h"
#include "common/utils.h"
#include "common/widgetstate.h"
#include "host/frmsetz.h"
#include "host/frmterminal.h"
#include "host/frmthermo.h"
#include "host/frmtweak.h"
#include "host/fwserver.h"
#include "host/hostutils.h"
#include "host/printerwire.h"
#include "host/tempgcode.h"
#include "ui_frameprinter.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>

std::atomic<int> latestFirmwareVersion{0};

namespace {

constexpr int linkBaudRate = 2500000;
constexpr float temperaturePollSeconds = 5;
// The temperature poll; the printer answers "ok T:<head> B:<bed>".
constexpr char pollCommand[] = "M105";
constexpr int slicerRetryMs = 20;

const char *const kindNames[] = {"Unknown printer", "Pylmar", "Pylmar(FW update mode)"};

// Why Play does not go on with a print whose printer restarted meanwhile.
const char *const restartedText = "The printer has restarted, so where its head is is unknown: the print cannot "
                                  "go on from here. Stop, then Play prints it from the first line.";
// A press that nothing could carry to the printer, and a stop that waits for it.
const char *const playRefusedText = "Play did nothing: the printer is not connected. Reconnect, then press Play again.";
const char *const stopWaitsText = "Stopped: the park and the stop notice go out once the printer is connected again.";
// A print halted inside its file; and one whose printer has not been homed, whose head the pause left where it was.
const char *const pausedText = "Paused";
const char *const pausedUnhomedText = "Paused; the printer has not been homed, so the head stays where it is";
// A press on Play while the printer works through the print's last lines (a cool-down wait).
const char *const finishingText =
    "Play did nothing: the printer has not finished the print's last lines. Press Play again once it is idle.";
// The line as the status area shows it: narrow, and wrapping at breaks only, so the line is cut short and may break
// every few characters.
QString breakableLine(const QByteArray &line)
{
    QString command = QString::fromUtf8(line);
    if (command.size() > 48)
        command = command.left(47) + QChar(0x2026);
    QString breakable;
    for (int i = 0; i < command.size(); i += 8)
        breakable += command.mid(i, 8).toHtmlEscaped() + (i + 8 < command.size() ? QString(QChar(0x200B)) : QString());
    return breakable;
}

// Why Play does not go on with a print paused after a line the host could not follow, and no move set the place again.
QString wayBackUnknownText(const QByteArray &line)
{
    // The line may have gone out long before the pause: it is named as where the place was lost.
    return "Where the head is has been unknown since \"" + breakableLine(line) +
           "\", a line Vantor cannot follow, so the way back to where the print paused is unknown: Play does not go "
           "on from here. Stop, then Play prints from the first line.";
}

// Why Play does not go on with a print whose coordinates a line since the pause moved by an amount unknown.
QString coordinatesChangedText(const QByteArray &line)
{
    return "\"" + breakableLine(line) +
           "\" moved the printer's coordinates by an amount Vantor cannot know, so the way back to where the print "
           "paused is unknown: Play does not go on from here. Stop, then Play prints from the first line.";
}

// What the status line adds while the file's heat or fan commands are bypassed; empty while neither is.
QString bypassNote(bool heat, bool fan)
{
    if (heat && fan)
        return ". Bypassing the file's heat and fan commands";
    if (heat || fan)
        return QString(". Bypassing the file's ") + (heat ? "heat" : "fan") + " commands";
    return {};
}

// "OFF", "MAX", or the share of full speed in percent, 1..99 so that neither end is shown for a fan that
// is not quite there.
QString fanText(int value)
{
    if (value <= 0)
        return "OFF";
    if (value >= 255)
        return "MAX";
    const int percent = (value * 200 + 255) / 510; // value * 100 / 255 rounded half up
    return QString::number(std::clamp(percent, 1, 99)) + '%';
}

#ifdef Q_OS_WIN
const char *const slicerProgram = "Stratel.exe";
#else
const char *const slicerProgram = "Stratel";
#endif

// Both paths name one file: the same once made absolute and cleaned, or through links to one target.
bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    if (fa.absoluteFilePath() == fb.absoluteFilePath())
        return true;
    const QString ca = fa.canonicalFilePath();
    return !ca.isEmpty() && ca == fb.canonicalFilePath();
}

void setIconOnce(QAbstractButton *button, const QIcon &icon)
{
    if (button->icon().cacheKey() != icon.cacheKey())
        button->setIcon(icon);
}

} // namespace

Printer::Printer(PortKind kind, const QString &port, const QString &location) : kind(kind), location(location)
{
    pollClock.start();
    connect(&firmware, &PrinterFirmware::statusChanged, this, &Printer::showFirmwareStatus);
    connect(&firmware, &PrinterFirmware::progressChanged, this, &Printer::showFirmwareProgress);
    connect(&firmware, &PrinterFirmware::flashingChanged, this, [this](bool flashing) {
        if (ui)
            ui->bInstallFW->setEnabled(!flashing);
    });
    connect(&firmware, &PrinterFirmware::displayBoardUpdated, this, &Printer::takePortBackAfterFirmware);
    connect(&firmware, &PrinterFirmware::downloadingChanged, this, &Printer::showFirmwareDownload);
    setPort(kind, port, location);
}

Printer::~Printer()
{
    delete terminal;
    removeTempIfTemp(job.gcodePath);
    delete frame;
}

void Printer::setPort(PortKind newKind, const QString &port, const QString &newLocation)
{
    kind = newKind;
    location = newLocation;
    // In firmware mode the flashing job needs the port for itself.
    link.requestPort(port, linkBaudRate, !firmware.isFirmwareMode());
    vanishCountdown = 0;
    closeRequested = false;
    if (ui && kind == UpdateModePort)
        ui->l_fw->setText(updateModeMessage);
}

void Printer::attachUi(FramePrinter *newFrame)
{
    Ui::FramePrinter *form = newFrame->form();
    if (!ui)
        form->l_fw->setText(updateModeMessage);
    frame = newFrame;
    ui = form;
    const std::pair<QAbstractButton *, void (Printer::*)()> clicked[] = {
        {ui->bReconnect, &Printer::bReconnect}, {ui->bClose, &Printer::bClose},
        {ui->bLoad, &Printer::bLoad},           {ui->bStop, &Printer::bStop},
        {ui->bPlayPause, &Printer::bPlayPause}, {ui->bMotorOff, &Printer::bMotorOff},
        {ui->bHomeXY, &Printer::bHomeXY},       {ui->bHomeZ, &Printer::bHomeZ},
        {ui->bTerminal, &Printer::bTerminal},   {ui->bViewProgress, &Printer::bViewProgress},
        {ui->bInstallFW, &Printer::bInstallFW}};
    for (const auto &[button, slot] : clicked)
        connect(button, &QAbstractButton::clicked, this, slot);
    for (QAbstractButton *jog : {ui->bExtrude, ui->bRetract}) {
        connect(jog, &QAbstractButton::pressed, this, &Printer::updateExtrudeRetract);
        connect(jog, &QAbstractButton::released, this, &Printer::updateExtrudeRetract);
    }
    // The popups open when their button goes down.
    const std::pair<QAbstractButton *, void (Printer::*)()> pressed[] = {{ui->bSetZ, &Printer::bSetZ},
                                                                         {ui->bThermo, &Printer::bThermo},
                                                                         {ui->bFan, &Printer::bFan},
                                                                         {ui->bTweak, &Printer::bTweak}};
    for (const auto &[button, slot] : pressed)
        connect(button, &QAbstractButton::pressed, this, slot);
    buildExtrasMenu();
}

void Printer::buildExtrasMenu()
{
    auto *menu = new QMenu(ui->bExtras);
    menu->setStyleSheet("QMenu::item:selected { background-color: rgb(42, 130, 218); }"
                        "QMenu::item:disabled { color: rgb(140, 140, 140); }");
    identifyAction = menu->addAction("Identify Pylmar");
    identifyAction->setVisible(false);
    connect(identifyAction, &QAction::triggered, this, &Printer::bIdentifyPylmar);
    updateFirmwareAction = menu->addAction("Update Pylmar FirmWare");
    connect(updateFirmwareAction, &QAction::triggered, this, &Printer::bResetPylmarFirmWare);
    loadCustomFirmwareAction = menu->addAction("Load custom firmware from file...");
    connect(loadCustomFirmwareAction, &QAction::triggered, this, &Printer::bLoadCustomFirmware);
    ui->bExtras->setMenu(menu);
}

QString Printer::portName() const
{
    return link.portName();
}

QWidget *Printer::messageParent() const
{
    return frame;
}

QString Printer::kindName() const
{
    return kindNames[kind];
}

bool Printer::isOnline() const
{
    return link.snapshot().state == LinkState::Online;
}

void Printer::sendCommand(const QString &text)
{
    link.sendCommand(text);
}

float Printer::estimatedElapsed() const
{
    return job.estimatedElapsed(link.snapshot().programPosition);
}

float Printer::estimatedTotal() const
{
    return job.estimatedTotal();
}

bool Printer::isFlashing() const
{
    // The button's own state: the window takes no input while it quits, which disables every panel's widgets.
    return ui && !ui->bInstallFW->isEnabledTo(frame);
}

bool Printer::jobInProgress() const
{
    return job.isInProgressAt(link.snapshot().programPosition);
}

void Printer::setLed(const QString &colour)
{
    if (equalsIgnoreCase(colour, ledColour))
        return;
    const QString image =
        colour.isEmpty() ? (ledColour.isEmpty() ? QString("gray") : ledColour) + "_off" : colour + "_on";
    ui->lLed->setPixmap(QPixmap(":/led_" + image + ".png"));
    ledColour = colour;
}

void Printer::update()
{
    // The whole tick shows the link as it was at its start.
    const LinkSnapshot seen = link.snapshot();
    if (control.advance(seen))
        closeRequested = true;
    showDeviceLabel();
    // A panel that flashes keeps its place and its step until the job has ended, whatever its device does.
    if (!isFlashing()) {
        countDownVanish();
        firmware.advance();
    }
    if (showFirmwareMode())
        return;
    const Edges edges = takeEdges(seen);
    // A restarted firmware moves at full speed and flow again: the popup shows what it does.
    if (seen.printerRestarts != restartsSeen) {
        restartsSeen = seen.printerRestarts;
        speedFactor = extrudeFactor = 100;
    }
    if (kind == PrinterPort)
        link.setParkPosition(0, 100, 9000);
    showLed(seen);
    showStatus(seen);
    if (updateCount++ >= 3)
        blinkPhase = !blinkPhase;
    showIcons(seen);
    showFileAndTime(seen);
    sendPrinterNotices(edges);
    pollTemperatures(edges, seen);
    const QByteArray received = readReplies();
    if (terminal)
        terminal->appendLog(received);
    showReadouts(seen);
    enableControls(seen);
    setZOpen = findTopLevelWidget("FrmSetZ") != nullptr;
    thermoOpen = findTopLevelWidget("FrmThermo") != nullptr;
    tweakOpen = findTopLevelWidget("FrmTweak") != nullptr;
}

void Printer::showDeviceLabel()
{
    const int latest = latestFirmwareVersion;
    const bool newer = firmwareVersion != 0 && latest != 0 && firmwareVersion < latest;
    frame->showTitle(kindName(), portName(), newer ? "<font color=\"#FE1\">*New FirmWare is availabe.</font>" : "");
}

void Printer::countDownVanish()
{
    if (vanishCountdown > 0 && --vanishCountdown == 0)
        closeRequested = true;
}

bool Printer::showFirmwareMode()
{
    const bool firmwareMode = firmware.isFirmwareMode();
    ui->bReconnect->setVisible(!firmwareMode);
    ui->frMain->setVisible(!firmwareMode);
    ui->frInstallFW->setVisible(firmwareMode);
    if (firmwareMode)
        setLed(devicePresent ? "aqua" : "");
    return firmwareMode;
}

Printer::Edges Printer::takeEdges(const LinkSnapshot &seen)
{
    Edges edges;
    const bool online = seen.state == LinkState::Online;
    // Each opening of the port is a new connection, also one the ticks never saw down (a quick reconnect).
    edges.justOnline = online && seen.connection != onlineConnection;
    if (online)
        onlineConnection = seen.connection;
    const bool finished = job.isFinishedAt(seen.programPosition);
    edges.justFinished = !wasFinished && finished;
    wasFinished = finished;
    return edges;
}

void Printer::showLed(const LinkSnapshot &seen)
{
    QString colour;
    if (seen.state == LinkState::Error)
        colour = "red";
    else if (seen.state == LinkState::Online)
        colour = seen.linesOwed > 0 ? "yellow" : "green";
    // Traffic makes the LED blink: lit and dark take turns while bytes pass on every update.
    ledBlinkOff = link.takeTrafficSeen() ? !ledBlinkOff : false;
    setLed(ledBlinkOff ? QString() : colour);
}

void Printer::showStatus(const LinkSnapshot &seen)
{
    const bool error = seen.state == LinkState::Error;
    QString text = error ? "<font color=red><b>Error:</b></font> " + seen.error : seen.statusText();
    // The bypass is set in a popup: the panel keeps it in sight while it drops the file's lines.
    text += bypassNote(link.bypassHeatCommands(), link.bypassFanCommands());
    if (!error && PrintControl::positionLost(seen))
        text += ". " + QString(restartedText);
    else if (!error && !seen.wayBackUnknownAfter.isEmpty())
        text += ". " + wayBackUnknownText(seen.wayBackUnknownAfter);
    else if (!error && !seen.coordinatesChangedBy.isEmpty())
        text += ". " + coordinatesChangedText(seen.coordinatesChangedBy);
    else if (seen.state == LinkState::Online && seen.paused)
        text += ". " + QString(seen.pausedUnhomed ? pausedUnhomedText : pausedText);
    if (seen.state == LinkState::Online)
        pressNote.clear();
    else if (!pressNote.isEmpty())
        text += ". " + pressNote;
    playWhileFinishing = playWhileFinishing && control.finishing(seen);
    if (playWhileFinishing)
        text += ". " + QString(finishingText);
    if (frame->showStatus(text, error))
        layoutChanged = true;
}

void Printer::showIcons(const LinkSnapshot &seen)
{
    if (loadIcon.isNull()) {
        loadIcon = QIcon(":/load.png");
        loadHighlightIcon = QIcon(":/load_highlight.png");
        playPauseIcon = QIcon(":/playpause.png");
        playPauseHighlightIcon = QIcon(":/playpause_highlight.png");
    }
    const bool online = seen.state == LinkState::Online;
    // The last lines out, the print is over: Play would start it again.
    const bool running = seen.runState == RunState::Running && !link.isProgramAtEnd();
    const bool loaded = !job.gcode.isEmpty();
    // An idle printer without a file blinks its load button; a loaded file that has not started its play button.
    setIconOnce(ui->bLoad, !loaded && online && blinkPhase ? loadHighlightIcon : loadIcon);
    const bool playHighlight = running || (loaded && job.estimatedElapsed(seen.programPosition) == 0 && blinkPhase);
    setIconOnce(ui->bPlayPause, playHighlight ? playPauseHighlightIcon : playPauseIcon);
}

void Printer::showFileAndTime(const LinkSnapshot &seen)
{
    ui->lFileName->setText(job.gcodePath.isEmpty() ? QString("&lt; No GCODE file loaded &gt;")
                                                   : changeSuffix(fileNameOf(job.gcodePath), QString()));
    if (job.estimatedTotal() == 0) {
        ui->lTime->clear();
        ui->pb->setMaximum(1);
        ui->pb->setValue(0);
        return;
    }
    const float elapsed = job.estimatedElapsed(seen.programPosition);
    const float total = estimatedTotal();
    if (elapsed > 0 && elapsed == total) {
        ui->lTime->setText("Finished");
        ui->pb->setMaximum(0);
        return;
    }
    ui->lTime->setText(elapsed > 0 ? "T- " + durationText(total - elapsed) : durationText(total));
    ui->pb->setMaximum(int(total * 10));
    const int value = int(elapsed * 10);
    if (ui->pb->value() != value)
        ui->pb->setValue(value);
}

void Printer::sendPrinterNotices(const Edges &edges)
{
    if (kind != PrinterPort)
        return;
    if (edges.justOnline) {
        firmwareVersion = 0;
        sendCommand("M1003"); // the firmware reports its version
        // A stop that waits for the reopened port sends the notice itself, after its park move. A print under way goes
        // on, or stays paused, across a reopen: the printer is not told that it stopped.
        const bool underWay = !link.isProgramAtStart() && !link.isProgramAtEnd();
        if (owes() != owedlines::Owed::Stop && !underWay)
            sendCommand("M110 S2");
    } else if (edges.justFinished) {
        sendCommand("M110 S2");
    }
}

void Printer::pollTemperatures(const Edges &edges, const LinkSnapshot &seen)
{
    pollSeconds += float(pollClock.restart()) * 1e-3f;
    bool poll = edges.justOnline;
    if (pollSeconds >= temperaturePollSeconds) {
        pollSeconds -= temperaturePollSeconds;
        if (pollSeconds >= temperaturePollSeconds)
            pollSeconds = 0;
        poll = true;
    }
    if (!poll)
        return;
    // A printer that did not answer the last poll shows no temperatures rather than old ones.
    if (!temperatureSeen)
        headTemperature = bedTemperature = 0;
    // One poll at a time: behind a slow line (a heat-up) the polls would pile up and go out in a row, and a printer
    // that answers more slowly than the poll's period (behind long moves) would get nothing but polls, the print
    // starved.
    if (seen.state == LinkState::Online && !link.isPending(pollCommand))
        sendCommand(pollCommand);
    temperatureSeen = false;
}

QByteArray Printer::readReplies()
{
    static const QRegularExpression temperatureReport("T:(\\d*) B:(\\d*)");
    static const QRegularExpression versionReport("Morvanta version: (\\d*).(\\d*).(\\d*)");
    const QByteArray received = link.takeReceived();
    // Only the lines that can hold a report are decoded: a printer that floods the link costs a search.
    for (int start = 0, lf; start < received.size(); start = lf + 1) {
        lf = received.indexOf('\n', start);
        if (lf < 0)
            lf = received.size();
        const QByteArray line = QByteArray::fromRawData(received.constData() + start, lf - start);
        if (!line.contains(printerwire::TemperatureHead) && !line.contains(printerwire::VersionReply))
            continue;
        const QString text = QString::fromUtf8(line);
        QRegularExpressionMatch m = temperatureReport.match(text);
        if (m.hasMatch()) {
            temperatureSeen = true;
            headTemperature = m.captured(1).toInt();
            bedTemperature = m.captured(2).toInt();
            continue;
        }
        m = versionReport.match(text);
        if (m.hasMatch()) {
            firmwareVersion = m.captured(3).toInt();
            qDebug() << "printer ver";
        }
    }
    return received;
}

void Printer::showReadouts(const LinkSnapshot &seen)
{
    const SimulatedPrinter &printer = seen.printer;
    QByteArray zText = "Z: ";
    appendFloat(zText, printer.z);
    ui->bSetZ->setText(QString::fromLatin1(zText));
    ui->bThermo->setText(temperatureText(headTemperature) + '/' + temperatureText(bedTemperature));
    ui->bFan->setText(fanText(printer.fan));
}

void Printer::enableControls(const LinkSnapshot &seen)
{
    const bool online = seen.state == LinkState::Online;
    const bool idleOnline = online && seen.runState == RunState::Halted;
    for (QWidget *w : {ui->bExtrude, ui->bRetract, ui->bMotorOff, ui->bHomeXY, ui->bHomeZ, ui->bSetZ})
        w->setEnabled(idleOnline);
    for (QWidget *w : {ui->bThermo, ui->bFan, ui->bTweak})
        w->setEnabled(online);
    ui->bViewProgress->setEnabled(!job.gcodePath.isEmpty());
    if (identifyAction)
        identifyAction->setEnabled(online);
    // Only a detected printer is followed through its boot loader and back: a port added by hand would stay in
    // firmware mode for good, its link holding the port the flashing job needs.
    if (updateFirmwareAction)
        updateFirmwareAction->setEnabled(idleOnline && kind == PrinterPort);
}

void Printer::showBusy(const QString &text)
{
    if (!ui)
        return;
    frame->showStatus(text, false);
    ui->lState->repaint();
}

void Printer::showFirmwareStatus(const QString &text)
{
    if (!ui)
        return;
    ui->l_fw->setText(text);
    ui->l_fw->repaint();
}

void Printer::showFirmwareProgress(int value, int maximum)
{
    if (!ui)
        return;
    ui->pb_fw->setMaximum(maximum);
    ui->pb_fw->setValue(value);
}

void Printer::showFirmwareDownload(bool downloading)
{
    // Later: the box's own Cancel may be what ended the download.
    if (firmwareDownloadBox) {
        firmwareDownloadBox->hide();
        firmwareDownloadBox->deleteLater();
        firmwareDownloadBox = nullptr;
    }
    if (!downloading)
        return;
    // Not modal: the other panels, and this one's Stop and Pause, stay at hand while the server sends.
    auto *box =
        new QProgressDialog("Downloading latest FirmWare from " + firmwareServerDomain() + ".", "Cancel", 0, 0, frame);
    box->setObjectName("firmwareDownload");
    box->setWindowModality(Qt::NonModal);
    box->setAutoReset(false);
    box->setAutoClose(false);
    box->setMinimumDuration(0);
    connect(box, &QProgressDialog::canceled, &firmware, &PrinterFirmware::cancelDownload);
    connect(&firmware, &PrinterFirmware::downloadProgress, box, [box](qint64 received, qint64 total) {
        // In kilobytes: the bar's steps are ints.
        box->setMaximum(total > 0 ? int(total / 1024) + 1 : 0);
        box->setValue(int(received / 1024));
    });
    firmwareDownloadBox = box;
    box->show();
}

void Printer::takePortBackAfterFirmware()
{
    layoutChanged = true;
    // The printer runs its new firmware: the link takes the port back and meets it as a printer just connected,
    // which asks for its version.
    link.reconnect();
    onlineConnection = 0;
}

void Printer::loadGCodeFile(const QString &path)
{
    showBusy("Loading...");
    // A file that is refused leaves the job, and its temporary file, as they were.
    setJob(PrintJob::load(path));
}

void Printer::setJob(PrintJob next)
{
    // Loading the same temporary file again must not delete what was just read.
    if (!job.gcodePath.isEmpty() && !sameFile(job.gcodePath, next.gcodePath))
        removeTempIfTemp(job.gcodePath);
    job = std::move(next);
    link.setProgram(job.gcode);
}

QString jogLines(PortKind kind, float e, float f, float restoreFeed, const PrinterModes &modes)
{
    // In the printer's units: after a program's G20 it reads inches.
    const auto length = [&modes](float mm) { return QString::number(modes.inUnits(mm), 'f', modes.inches ? 5 : 3); };
    const auto feed = [&modes](float mm) { return QString::number(modes.inUnits(mm), 'f', 0); };
    // Without a known feed rate there is nothing to restore: "G1F0" would stop whatever moves next.
    QString restore = "\nG90" + (restoreFeed > 0 ? "\nG1F" + feed(restoreFeed) : QString());
    // The relative modes go back to what the program had set.
    const QByteArray modesBack = modeLines({modes.inches, false, false}, modes);
    if (!modesBack.isEmpty())
        restore += '\n' + QString::fromLatin1(modesBack.chopped(1));
    if (kind == PrinterPort) {
        // The firmware only moves the extruder alone when Z takes part: a tiny Z step there and back.
        const QString zStep = QString::number(0.001, 'f', 0);
        return "G91\nG1 Z" + zStep + " E" + length(e) + " F" + feed(f * 0.8f) + "\nG1 Z-" + zStep + " F" + feed(6000) +
               restore;
    }
    return "G91\nG1E" + length(e) + "F" + feed(f) + restore;
}

float Printer::currentFeed() const
{
    return link.snapshot().printer.feed;
}

QString Printer::jogCommand(float e, float f) const
{
    return jogLines(kind, e, f, currentFeed(), link.modesAhead());
}

void Printer::updateExtrudeRetract()
{
    const int d = (ui->bExtrude->isDown() ? 1 : 0) - (ui->bRetract->isDown() ? 1 : 0);
    if (d == 0) {
        jogging = false;
        link.setRepeatCommand(QString());
        return;
    }
    // Once the first step has gone out the printer's feed is the jog's own: the feed to restore is the one the
    // printer had when the button went down.
    if (!jogging) {
        feedBeforeJog = currentFeed();
        modesBeforeJog = link.modesAhead();
    }
    jogging = true;
    link.setRepeatCommand(jogLines(kind, float(d) * jogDistance, jogFeed, feedBeforeJog, modesBeforeJog));
}

void Printer::pollJogButtons()
{
    if (kind != UpdateModePort)
        updateExtrudeRetract();
}

void Printer::openTerminal()
{
    if (!terminal) {
        terminal = new FrmTerminal(&link);
        terminal->setWindowTitle("Terminal: " + frame->title());
        // The main window's tick gives every shown terminal the window's own stacking; given before the first
        // show, it spares the terminal being created anew by that tick, which blinks it and drops a move.
        setStayOnTop(terminal, frame && frame->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
    terminal->show();
    terminal->activateWindow();
}

void Printer::closeTerminal()
{
    delete terminal;
    terminal = nullptr;
}

void Printer::bClose()
{
    if (jobInProgress() && askOrTell(frame, QMessageBox::Warning, "Closing connection",
                                     "There's and ongoing print job. Do you want to close the connection now?",
                                     QMessageBox::Yes | QMessageBox::Cancel) != QMessageBox::Yes)
        return;
    if (isFlashing()) {
        askOrTell(frame, QMessageBox::Information, "Closing connection",
                  "This Pylmar is updating its FirmWare. Please wait until it's finished.", QMessageBox::Ok);
        return;
    }
    stopAndClose();
}

void Printer::stopAndClose()
{
    if (control.stopAndClose(jobInProgress()))
        closeRequested = true;
}

void Printer::carryOwedOn()
{
    if (control.advance(link.snapshot()))
        closeRequested = true;
}

void Printer::notePress(const QString &note)
{
    pressNote = note;
    if (ui)
        showStatus(link.snapshot());
}

owedlines::Owed Printer::owes() const
{
    return control.owes();
}

bool Printer::positionLost() const
{
    return PrintControl::positionLost(link.snapshot());
}

void Printer::bLoad()
{
    if (jobInProgress()) {
        askOrTell(frame, QMessageBox::Information, "",
                  "There's an ongoing print job. Stop it first If you want to load another file!", QMessageBox::Ok);
        return;
    }
    const QString path = openFileDialog(frame, "Open GCode", "", "GCode files(*.gcode *.gco)", "gcode");
    if (!path.isEmpty())
        loadGCodeFile(path);
}

void Printer::bPlayPause()
{
    if (job.gcode.isEmpty()) {
        askOrTell(frame, QMessageBox::Information, "", "Please load a GCode first!", QMessageBox::Ok);
        return;
    }
    switch (control.playPause()) {
    case PrintControl::PlayResult::Refused:
        notePress(playRefusedText);
        break;
    case PrintControl::PlayResult::PositionLost:
        askOrTell(frame, QMessageBox::Information, "", restartedText, QMessageBox::Ok);
        break;
    case PrintControl::PlayResult::Finishing:
        playWhileFinishing = true;
        if (ui)
            showStatus(link.snapshot());
        break;
    case PrintControl::PlayResult::WayBackUnknown:
        // The status line says why, for as long as the print stays paused there.
        if (ui)
            showStatus(link.snapshot());
        break;
    case PrintControl::PlayResult::Paused:
    case PrintControl::PlayResult::Started:
        break;
    }
}

void Printer::bStop()
{
    if (control.stop() == PrintControl::StopResult::Kept)
        notePress(stopWaitsText);
}

void Printer::bMotorOff()
{
    sendCommand("M18");
}

void Printer::bHomeXY()
{
    sendCommand("G28X0Y0");
}

void Printer::bHomeZ()
{
    // A print past its first line, running or paused, may stand in the way of the bed.
    if (jobInProgress() &&
        askOrTell(frame, QMessageBox::Warning, "Homing Z",
                  "Are you sure you want to Home the Z axis?\n(Make sure that there is nothing in the way!)",
                  QMessageBox::Yes | QMessageBox::Cancel) != QMessageBox::Yes)
        return;
    sendCommand("G28Z0");
}

void Printer::bSetZ()
{
    if (setZOpen)
        return;
    FrmSetZ dialog(ui->bSetZ, link.snapshot().printer.z);
    if (dialog.exec() == QDialog::Accepted)
        sendCommand(QString::fromLatin1(setZLines(dialog.value(), link.modesAhead())));
}

void Printer::openThermo(QWidget *button)
{
    if (thermoOpen)
        return;
    FrmThermo dialog(button, this);
    dialog.exec();
}

void Printer::bThermo()
{
    openThermo(ui->bThermo);
}

void Printer::bFan()
{
    openThermo(ui->bFan);
}

void Printer::bTweak()
{
    if (tweakOpen)
        return;
    FrmTweak dialog(ui->bTweak, this);
    dialog.exec();
}

void Printer::bReconnect()
{
    link.reconnect();
}

void Printer::bTerminal()
{
    if (terminal && terminal->isVisible())
        closeTerminal();
    else
        openTerminal();
}

void Printer::bViewProgress()
{
    if (!fileExists(job.gcodePath))
        return;
    sendToSlicer("showline " + QByteArray::number(link.snapshot().programLinesConsumed) + '\t' + job.gcodePath.toUtf8(),
                 1);
}

void Printer::markDisconnected()
{
    link.markDisconnected();
}

void Printer::bIdentifyPylmar()
{
    sendCommand(""); // queues nothing
}

void Printer::bInstallFW()
{
    firmware.install();
}

void Printer::bResetPylmarFirmWare()
{
    firmware.startUpdate();
}

void Printer::bLoadCustomFirmware()
{
    const QString path = openFileDialog(ui->frMain, "Specify Pylmar FirmWare file", "", "*.firmware", "pyfw");
    if (!path.isEmpty())
        firmware.loadFile(path);
}

bool sendToSlicer(const QByteArray &message, float limitSeconds)
{
    const QString server = "Stratel";
    if (ipc_send(server, message))
        return true;
    QProcess::startDetached(appDir() + slicerProgram, {}, appDir());
    // The slicer takes a while to come up: look again every few milliseconds rather than spin a core meanwhile.
    QDeadlineTimer deadline(qint64(limitSeconds * 1000));
    for (;;) {
        if (ipc_send(server, message))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(ulong(std::min<qint64>(slicerRetryMs, deadline.remainingTime())));
    }
}

QString temperatureText(int t)
{
    return t == 0 ? QString("?") : QString::number(t);
}

Printer *findPrinterByPort(const QList<Printer *> &panels, const QString &port)
{
    // One device under two names (a link and its terminal) is one printer: two panels would poll it at once.
    const QString device = QFileInfo(port).canonicalFilePath();
    for (Printer *p : panels)
        if (equalsIgnoreCase(p->portName(), port) ||
            (!device.isEmpty() && QFileInfo(p->portName()).canonicalFilePath() == device))
            return p;
    return nullptr;
}

int countPrintersWithJob(const QList<Printer *> &panels)
{
    return int(std::count_if(panels.begin(), panels.end(), [](const Printer *p) { return p->jobInProgress(); }));
}

int countPrintersFlashing(const QList<Printer *> &panels)
{
    return int(std::count_if(panels.begin(), panels.end(), [](const Printer *p) { return p->isFlashing(); }));
}
