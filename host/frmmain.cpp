#include "host/frmmain.h"

#include "common/filedownloader.h"
#include "common/files.h"
#include "common/ini.h"
#include "common/ipc.h"
#include "common/platform/window.h"
#include "common/widgetstate.h"
#include "host/fwserver.h"
#include "host/hostutils.h"
#include "host/tempgcode.h"
#include "host/usbwatcher.h"
#include "ui_frmmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>

namespace {

// Whether the window was maximized at the last tick in which it was not minimized: a restore goes back to it.
bool wasMaximized = false;

const float keepAwakePeriod = 5; // seconds

// Swallows Escape on its way up to the box that it watches.
class EscapeEater : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        return event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel);
    }
};

// Says in the log, and to a sender that waits for the answer, why the file is not loaded; returns what it said.
QString refuseHandOff(const QString &refused, IpcAnswer &sender)
{
    qWarning().noquote() << refused;
    sender.send(ipc_refusedAnswer + refused.toUtf8());
    return refused;
}

const char noFreePrinterText[] = "No available printer to load that GCode.";

QString closingRefusal(const QString &path)
{
    return "Not loaded, Vantor is closing: " + path;
}

} // namespace

int buildNumber()
{
    return 1004;
}

QString FrmMain::versionTitle()
{
    return QStringLiteral("Vantor 1.00 beta #%1  ").arg(buildNumber());
}

FrmMain::FrmMain(HostServices hostServices, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::FrmMain), firmwareServerUrl(firmwareServer()), services(std::move(hostServices))
{
    if (!services.usb)
        services.usb = std::make_unique<UdevDeviceSource>();
    if (!services.ports)
        services.ports = std::make_unique<SerialPortEnumerator>();
    if (!services.keepAwake)
        services.keepAwake = makeKeepAwake();
    watcher = new UsbDeviceWatcher(std::move(services.usb), this);
    connect(watcher, &UsbDeviceWatcher::changed, this, &FrmMain::onDeviceChange);

    ui->setupUi(this);
    setObjectName("FrmMain_Vantor");
    setWindowTitle(versionTitle());
    ui->statusBar->hide();
    setWindowFlags(windowFlags() ^ Qt::WindowMaximizeButtonHint);

    endingClock.start();
    printerListLayout = new QVBoxLayout(ui->centralWidget);
    printerListLayout->setSpacing(8);
    printerListLayout->setContentsMargins(4, 4, 4, 4);
    emptyListLabel = new QLabel(ui->centralWidget);
    emptyListLabel->hide();
    emptyListLabel->setText("<font color=#EF0><b><br>No printers specified.</b><br><br><font color=white>You can "
                            "plug in a <b>Pylmar</b><br> or add printers manually by pressing <b>Ctrl+A</b>.<br>");
    emptyListLabel->setAlignment(Qt::AlignHCenter);
    printerListLayout->addWidget(emptyListLabel);

    restoreWindowGeometry(this);
    ui->action_Always_on_top->setChecked(Ini::getInt("AlwaysOnTop", 0) != 0);
    // The tick keeps these flags; set before the first show, so that the tick does not re-create the shown window
    // (which would blink it and drop a move made meanwhile).
    setStayOnTop(this, ui->action_Always_on_top->isChecked());

    tickTimer.start();
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &FrmMain::onTimer);
    timer->start(100);
    auto *rapidTimer = new QTimer(this);
    connect(rapidTimer, &QTimer::timeout, this, &FrmMain::onTimerRapid);
    rapidTimer->start(30);
    auto *minuteTimer = new QTimer(this);
    connect(minuteTimer, &QTimer::timeout, this, &FrmMain::onTimerMinute);
    minuteTimer->start(60000);
    // Runs once the event loop turns, after the window is shown.
    QTimer::singleShot(0, this, &FrmMain::startWatching);
}

FrmMain::~FrmMain()
{
    endVersionFetch(); // it reads this window's server address
    qDeleteAll(panels);
    delete ui;
}

void FrmMain::startWatching()
{
    if (watchingStarted)
        return;
    watchingStarted = true;
    watcher->startWatching();
    printerPortNames = watcher->portsWithPrefix(printerIdPrefix);
    bootLoaderPortNames = watcher->portsWithPrefix(bootLoaderIdPrefix);
    rescanRequested = true;
    for (const QString &port : Ini::getString("nonPylmarPortNames", QString()).split('\t'))
        panelForPort(port);
    QTimer::singleShot(500, this, &FrmMain::processCommandLine);
}

void FrmMain::onDeviceChange()
{
    // The sets follow every change; a change while the add dialog is open raises no rescan, now or later.
    const QSet<QString> printers = watcher->portsWithPrefix(printerIdPrefix);
    const QSet<QString> bootLoaders = watcher->portsWithPrefix(bootLoaderIdPrefix);
    if (printers != printerPortNames) {
        printerPortNames = printers;
        if (!addDialogOpen)
            rescanRequested = true;
    }
    if (bootLoaders != bootLoaderPortNames) {
        bootLoaderPortNames = bootLoaders;
        if (!addDialogOpen)
            rescanRequested = true;
    }
}

void FrmMain::startup()
{
    startVersionFetch();
}

void FrmMain::onTimerMinute()
{
    startVersionFetch();
}

void FrmMain::startVersionFetch()
{
    if (!fwVersionJob.isRunning() && !versionFetchCancel.isCancelled())
        fwVersionJob = QtConcurrent::run(this, &FrmMain::_getLatestFWVer);
}

void FrmMain::endVersionFetch()
{
    versionFetchCancel.cancel();
    fwVersionJob.waitForFinished();
}

void FrmMain::_getLatestFWVer()
{
    qDebug() << "getting fw version from server";
    latestFirmwareVersion = firmwareVersionFromBody(downloadSync(firmwareServerUrl + "/version", &versionFetchCancel));
    qDebug() << "fw ver:" << latestFirmwareVersion.load();
}

void FrmMain::fitHeight()
{
    // The height follows the content's, however the window came to differ: a change of the panels, or an answer of
    // the X server to an earlier resize that comes after the last fit (without a window manager, under load) and
    // would leave the rows standing apart. A window manager that keeps another height wins after a few asks.
    const int maxAsks = 5;
    if (layoutChanged) {
        layoutChanged = false;
        fitAsks = 0;
    }
    const int fitted = std::max(minimumHeight(), 10);
    if (windowState() != Qt::WindowNoState || height() == fitted || fitAsks >= maxAsks)
        return;
    ++fitAsks;
    resize(width(), fitted);
}

void FrmMain::onTimer()
{
    if (!firstTickDone) {
        firstTickDone = true;
        startVersionFetch();
    }
    fitHeight();
    if (rescanRequested) {
        rescanRequested = false;
        updatePylmars();
    }
    for (int i = panels.size() - 1; i >= 0; --i) {
        Printer *panel = panels[i];
        const QString port = panel->portName();
        panel->devicePresent = printerPortNames.contains(port) || bootLoaderPortNames.contains(port);
        panel->update();
        // While the program quits (a session's request included), every panel stays until the end: the settings
        // keep the ports added by hand.
        if (panel->closeRequested && !panel->isFlashing() && quit == owedlines::QuitState::Running) {
            panels.removeAt(i);
            delete panel;
            layoutChanged = true;
        } else if (panel->layoutChanged) {
            panel->layoutChanged = false;
            layoutChanged = true;
        }
    }
    if (watchingStarted && emptyListLabel->isHidden() != !panels.isEmpty()) {
        emptyListLabel->setVisible(panels.isEmpty());
        layoutChanged = true;
    }

    const bool onTop = ui->action_Always_on_top->isChecked();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget != this && widget->objectName().startsWith("FrmTerminal") && widget->isVisible())
            setStayOnTop(widget, onTop);
    }
    setStayOnTop(this, onTop);
    if (!isMinimized())
        wasMaximized = isMaximized();

    QByteArray message;
    IpcAnswer sender;
    while (ipc_receive(message, &sender))
        handleMessage(message, std::move(sender));

    const float seconds = float(tickTimer.nsecsElapsed() * 1e-9);
    tickTimer.restart();
    keepAwakeStep(seconds);

    // Last: closing deletes the panels.
    using owedlines::QuitState;
    if (quit == QuitState::Asked || quit == QuitState::Waiting || quit == QuitState::AtOnce)
        retryQuit();
}

void FrmMain::handleMessage(const QByteArray &message, IpcAnswer sender)
{
    if (message == "focus" || message == "open") {
        // Restored first: bringing to the front alone would restore a maximized window to its normal size.
        if (isMinimized()) {
            if (wasMaximized)
                showMaximized();
            else
                showNormal();
        }
        bringWindowToFront(this);
    } else if (message.startsWith("open ")) {
        // Judged as it comes, so that a refusal is said at once; placed outside the tick, one after the other:
        // while the user chooses a printer or reads a refusal the tick goes on updating and polling the printers
        // and keeping the computer awake.
        handOffs.push_back(judgeHandOff(QString::fromUtf8(message.mid(5)), std::move(sender)));
        if (!handOffAsking.isEmpty())
            tellWaitingSenders(handOffAsking);
        placeNextHandOff();
    }
}

void FrmMain::placeNextHandOff()
{
    if (handOffOpen || handOffs.empty())
        return;
    handOffOpen = true;
    QTimer::singleShot(0, this, [this] {
        HandOff next = std::move(handOffs.front());
        handOffs.pop_front();
        handOffOpen = false;
        placeHandOff(next);
        placeNextHandOff();
    });
}

void FrmMain::tellWaitingSenders(const QString &earlier)
{
    // Their printer is chosen only after the person has answered about the earlier file, maybe long after; the
    // printer free now may not be then.
    for (HandOff &waiting : handOffs)
        waiting.sender.send(ipc_waitingAnswer +
                            QString("\"%1\" is not loaded yet: Vantor waits for an answer about \"%2\" first.")
                                .arg(waiting.path, earlier)
                                .toUtf8());
}

void FrmMain::keepAwakeStep(float seconds)
{
    lastTickSeconds = seconds;
    keepAwakeSeconds += seconds;
    if (keepAwakeSeconds < keepAwakePeriod)
        return;
    keepAwakeSeconds -= keepAwakePeriod;
    // After a long stall the period starts afresh rather than catching up.
    if (keepAwakeSeconds >= keepAwakePeriod)
        keepAwakeSeconds = 0;
    if (anyPrinterPrinting())
        services.keepAwake->keepSystemAwake();
}

bool FrmMain::anyPrinterPrinting() const
{
    for (const Printer *panel : panels) {
        const LinkSnapshot seen = panel->link.snapshot();
        if (seen.state == LinkState::Online && seen.runState != RunState::Halted)
            return true;
    }
    return false;
}

void FrmMain::onTimerRapid()
{
    for (Printer *panel : qAsConst(panels))
        panel->pollJogButtons();
}

void FrmMain::on_actionAddPrinterManually_triggered()
{
    FrmAddPrinter dialog(this, *this, false);
    addDialogOpen = true;
    const int result = dialog.exec();
    addDialogOpen = false;
    if (result == QDialog::Accepted)
        panelForPort(dialog.selectedPort());
}

void FrmMain::on_actionDetectPylmars_triggered()
{
    updatePylmars();
}

void FrmMain::endForSession()
{
    ending.ask(EndCause::Session, endingClock.elapsed());
    if (quit == owedlines::QuitState::Running)
        quit = owedlines::QuitState::Asked;
}

bool FrmMain::endAtLogout(bool mayAsk)
{
    // Asked as at closing, a person may keep a long print going: the logout is then cancelled.
    if (mayAsk && !owedlines::quitStarted(quit) && !mayQuit(true))
        return false;
    endForSession();
    return true;
}

void FrmMain::retryQuit()
{
    // Whatever is open over the window goes first, as Escape would close it: deleting the panels under a dialog's
    // or a menu's own event loop would pull them from under the code that opened it.
    QWidget *open = QApplication::activePopupWidget();
    if (!open)
        open = QApplication::activeModalWidget();
    if (open)
        open->close();
    else
        close();
}

bool FrmMain::mayQuit(bool ask)
{
    if (countPrintersFlashing(panels) >= 1) {
        if (ask)
            QMessageBox::information(this, "Closing Vantor",
                                     "There is a Pylmar updating its FirmWare. Please wait until it's finished.");
        return false;
    }
    const int jobs = countPrintersWithJob(panels);
    if (jobs > 0 && ask) {
        const QString text = (jobs == 1 ? QStringLiteral("There is an ongoing print yob.")
                                        : QStringLiteral("There are %1 ongoing print jobs.").arg(jobs)) +
                             " Are you sure you want to quit?";
        if (QMessageBox::warning(this, "Closing Vantor", text, QMessageBox::Yes | QMessageBox::Cancel) ==
            QMessageBox::Cancel)
            return false;
    }
    return true;
}

void FrmMain::stopPrintsForQuit()
{
    quit = owedlines::QuitState::Waiting;
    // The session's request, where one came first, stays the ending.
    ending.ask(EndCause::Window, endingClock.elapsed());
    stopClock.start();
    stopPanels();
}

void FrmMain::stopPanels()
{
    // A print stopped before the quit (its Stop, its pause) may still owe its printer the park move and the stop
    // notice: the quit waits for those as for its own.
    for (Printer *panel : qAsConst(panels)) {
        if (panel->jobInProgress() || panel->owes() != owedlines::Owed::Nothing)
            panel->stopAndClose();
    }
}

bool FrmMain::printsStopping() const
{
    if (quit == owedlines::QuitState::AtOnce)
        return false;
    const qint64 now = endingClock.elapsed(), sinceStop = stopClock.elapsed();
    return std::any_of(panels.begin(), panels.end(), [&](const Printer *panel) {
        return panel->owes() != owedlines::Owed::Nothing &&
               linkpolicy::quitWaits(ending, now, sinceStop, panel->link.activity(), panel->link.times());
    });
}

QString FrmMain::quitWaitText() const
{
    QStringList lines;
    bool shows = false;
    for (const Printer *panel : panels) {
        if (panel->owes() == owedlines::Owed::Nothing)
            continue;
        const linkpolicy::LinkActivity activity = panel->link.activity();
        shows = shows || owedlines::quitShowsWhy(activity, stopClock.elapsed());
        lines.append(panel->kindName() + " on " + panel->portName() + ": " + owedlines::quitWaitLine(activity));
    }
    return shows ? lines.join('\n') : QString();
}

void FrmMain::showQuitWait()
{
    const QString text = quitWaitText();
    if (text.isEmpty()) {
        delete quitWaitBox;
        return;
    }
    if (!quitWaitBox) {
        // Not modal: the quit goes on trying while it shows, and the window stays as it is meanwhile.
        quitWaitBox = new QMessageBox(QMessageBox::Information, "Closing Vantor", text, QMessageBox::NoButton, this);
        QPushButton *now = quitWaitBox->addButton("Quit now", QMessageBox::DestructiveRole);
        now->setObjectName("bQuitNow");
        // Only a deliberate press leaves the heaters on: the box opens where the question was, and a key meant for
        // the question (Return, Space) must not reach the button. No default, no focus.
        now->setAutoDefault(false);
        now->setFocusPolicy(Qt::NoFocus);
        quitWaitBox->setInformativeText("Quitting now leaves the printer as it is, heaters on.");
        connect(now, &QPushButton::clicked, this, [this] { quit = owedlines::QuitState::AtOnce; });
        // Escape, which cancels a box by reflex, would press the box's one button and leave the heaters on.
        quitWaitBox->installEventFilter(new EscapeEater(quitWaitBox));
        quitWaitBox->setWindowModality(Qt::NonModal);
        quitWaitBox->show();
        return;
    }
    if (quitWaitBox->text() != text)
        quitWaitBox->setText(text);
    // Closed from outside (the window manager's close button, Alt+F4), the box only hid: it is the quit's one way
    // out while the printer keeps it waiting.
    if (!quitWaitBox->isVisible())
        quitWaitBox->show();
}

void FrmMain::reportOwedNotSent()
{
    for (const Printer *panel : qAsConst(panels)) {
        const owedlines::Owed owed = panel->owes();
        if (owed == owedlines::Owed::Nothing)
            continue;
        // The printer may go on heating with the nozzle on the part: whoever reads the log must know which.
        const char *what = owed == owedlines::Owed::Stop ? "the stop of the print" : "the park of the paused print";
        qWarning().noquote() << what << "did not reach" << panel->kindName() << "on"
                             << panel->portName() + ": it may still be heating";
        quit = owedlines::QuitState::ClosedOwing;
    }
}

void FrmMain::cutFlashOff()
{
    for (const Printer *panel : qAsConst(panels)) {
        if (panel->isFlashing())
            qWarning().noquote() << "the firmware flash of" << panel->kindName() << "on" << panel->portName()
                                 << "was cut off by the session's end: the board may hold no program";
    }
    reportOwedNotSent();
    quit = owedlines::QuitState::ClosedOwing;
    saveSettings();
    removeTempGCodes();
    iniStore();
    (endProcessNow ? endProcessNow : std::_Exit)(1);
}

void FrmMain::closeEvent(QCloseEvent *event)
{
    using owedlines::QuitState;
    // A tick before the event loop ends tries the close again: the settings were saved with the panels, which
    // are gone now.
    if (quit == QuitState::Closed || quit == QuitState::ClosedOwing) {
        event->accept();
        return;
    }
    if (!owedlines::quitStarted(quit)) {
        if (!mayQuit(!ending.isBounded())) {
            // A session's quit waits for a flash until its bound; the window's is refused and said.
            const auto flashing =
                std::find_if(panels.begin(), panels.end(), [](Printer *p) { return p->isFlashing(); });
            // The other printers' prints stop while the session's quit waits for the flash: the flash may outlive
            // the session, and nothing may be left printing when it is cut off.
            if (ending.isBounded())
                stopPanels();
            if (flashing != panels.end() &&
                !owedlines::quitWaitsForFlash(ending, endingClock.elapsed(), (*flashing)->link.times().sessionQuitMs))
                cutFlashOff();
            event->ignore();
            return;
        }
        // A printer left printing would go on heating with the nozzle on the part, the program gone.
        stopPrintsForQuit();
        // The window takes no input meanwhile.
        ui->centralWidget->setEnabled(false);
        ui->menuBar->setEnabled(false);
    }
    if (printsStopping()) {
        showQuitWait();
        event->ignore();
        return;
    }
    delete quitWaitBox;
    quit = QuitState::Closed;
    reportOwedNotSent();
    saveSettings();
    qDeleteAll(panels);
    panels.clear();
    removeTempGCodes();
    // The program ends with the window: a version fetch waiting on a silent server must not hold it up.
    endVersionFetch();
    event->accept();
}

void FrmMain::endWithoutDisplay()
{
    ending.ask(EndCause::DisplayLost, endingClock.elapsed());
    if (quit == owedlines::QuitState::Closed || quit == owedlines::QuitState::ClosedOwing) {
        iniStore();
        reportDisplayLost();
        return;
    }
    if (!owedlines::quitStarted(quit))
        stopPrintsForQuit();
    // Each link's thread sends on its own, without this thread's event loop; the panels' stops go on as their ticks
    // would carry them (a printer that sent a fault line is opened again, a silent one asked).
    while (printsStopping()) {
        for (Printer *panel : qAsConst(panels))
            panel->carryOwedOn();
        QThread::msleep(10);
    }
    quit = owedlines::QuitState::Closed;
    reportOwedNotSent();
    saveSettings();
    removeTempGCodes();
    iniStore();
    reportDisplayLost();
}

void FrmMain::reportDisplayLost() const
{
    // A program whose display went from under it ends as failed, whatever its printers took: the log says why, and
    // whether the stops are part of it (each one that is was named before).
    qWarning().noquote() << (quit == owedlines::QuitState::Closed
                                 ? "the display was lost: Vantor ends with status 1, though every stop reached its "
                                   "printer"
                                 : "the display was lost: Vantor ends with status 1");
}

void FrmMain::saveSettings()
{
    saveWindowGeometry(this);
    Ini::setInt("AlwaysOnTop", ui->action_Always_on_top->isChecked() ? 1 : 0);
    QStringList handAdded;
    for (const Printer *panel : qAsConst(panels)) {
        if (panel->kind == OtherPort)
            handAdded.append(panel->portName());
    }
    Ini::setString("nonPylmarPortNames", handAdded.join('\t'));
}

// G-code hand-off

void FrmMain::processCommandLine()
{
    const QString path = commandLineArg(1);
    if (!path.isEmpty())
        loadGCodeIntoPrinter(path);
}

void FrmMain::loadGCodeIntoPrinter(const QString &path, IpcAnswer sender)
{
    if (path.isEmpty())
        return;
    HandOff handOff = judgeHandOff(path, std::move(sender));
    placeHandOff(handOff);
}

FrmMain::HandOff FrmMain::judgeHandOff(const QString &path, IpcAnswer sender)
{
    HandOff handOff;
    handOff.path = path;
    handOff.sender = std::move(sender);
    // A panel that closes would take the file with it: the hand-off is refused, and said where the person looks
    // and to the sender.
    if (quit != owedlines::QuitState::Running) {
        handOff.closing = true;
        handOff.refusal = closingRefusal(path);
    } else if (freePrinters().isEmpty()) {
        handOff.refusal = noFreePrinterText;
    } else {
        try {
            handOff.job = PrintJob::load(path);
        } catch (const QString &reason) {
            handOff.refusal = reason;
        }
    }
    if (!handOff.refusal.isEmpty())
        refuseHandOff(handOff.refusal, handOff.sender);
    if (handOff.closing)
        noteRefusedWhileClosing(handOff.refusal);
    return handOff;
}

void FrmMain::noteRefusedWhileClosing(const QString &refusal)
{
    if (quitWaitBox)
        quitWaitBox->setDetailedText(quitWaitBox->detailedText() + refusal + '\n');
}

void FrmMain::placeHandOff(HandOff &handOff)
{
    if (handOff.closing)
        return;
    // The quit may have begun while the file waited its turn.
    if (quit != owedlines::QuitState::Running) {
        noteRefusedWhileClosing(refuseHandOff(closingRefusal(handOff.path), handOff.sender));
        return;
    }
    const QScopedValueRollback<bool> waiting(handOffOpen, true);
    QList<Printer *> candidates;
    if (handOff.refusal.isEmpty()) {
        candidates = freePrinters();
        if (candidates.isEmpty())
            handOff.refusal = refuseHandOff(noFreePrinterText, handOff.sender);
    }
    if (!handOff.refusal.isEmpty() || candidates.size() > 1) {
        // The person answers first; the files handed over meanwhile wait, and their senders hear so.
        const QScopedValueRollback<QString> asking(handOffAsking, handOff.path);
        tellWaitingSenders(handOff.path);
        if (!handOff.refusal.isEmpty()) {
            QMessageBox::warning(this, QString(), handOff.refusal);
        } else {
            handOff.sender.send(
                ipc_waitingAnswer +
                QString("\"%1\" is not loaded yet: Vantor asks which printer takes it.").arg(handOff.path).toUtf8());
            FrmAddPrinter dialog(this, *this, true);
            const bool accepted = dialog.exec() == QDialog::Accepted;
            Printer *chosen = accepted ? findPrinterByPort(dialog.selectedPort()) : nullptr;
            // A print or firmware step may have started on it while the user chose: loading would rewind it.
            candidates.clear();
            if (chosen && freePrinters().contains(chosen))
                candidates.append(chosen);
        }
    }
    if (handOff.refusal.isEmpty() && candidates.size() == 1) {
        qInfo().noquote() << "loading" << handOff.path << "on" << candidates.first()->portName();
        candidates.first()->setJob(std::move(handOff.job));
        handOff.sender.send(QByteArray());
        return;
    }
    removeTempIfTemp(handOff.path);
}

QList<Printer *> FrmMain::freePrinters() const
{
    QList<Printer *> free;
    for (Printer *panel : panels) {
        if (panel->isOnline() && panel->firmware.fwUpdateState == FwUpdateState::None &&
            panel->kind != UpdateModePort && !panel->jobInProgress())
            free.append(panel);
    }
    return free;
}

QStringList FrmMain::freePrinterPortNames() const
{
    QStringList names;
    for (const Printer *panel : freePrinters())
        names.append(panel->portName());
    return names;
}

Printer *FrmMain::findPrinterByPort(const QString &port) const
{
    return ::findPrinterByPort(panels, port);
}

bool FrmMain::hasPanelForPort(const QString &port) const
{
    return findPrinterByPort(port) != nullptr;
}

// Discovery

bool FrmMain::isPrinterPort(const QString &port) const
{
    return printerPortNames.contains(port);
}

bool FrmMain::isUpdateModePort(const QString &port) const
{
    return bootLoaderPortNames.contains(port);
}

PortKind FrmMain::portKind(const QString &port) const
{
    if (isPrinterPort(port))
        return PrinterPort;
    if (isUpdateModePort(port))
        return UpdateModePort;
    return OtherPort;
}

QString FrmMain::portLocation(const QString &port) const
{
    return watcher->locationOfPort(port);
}

QList<SerialPortEntry> FrmMain::availablePorts() const
{
    return services.ports->availablePorts();
}

QStringList FrmMain::portNamesByKind(PortFilters filter) const
{
    QStringList names;
    for (const SerialPortEntry &port : availablePorts()) {
        if (filter.testFlag(PortFilter::SkipBusy) && port.busy)
            continue;
        const PortKind kind = portKind(port.name);
        if ((filter.testFlag(PortFilter::Printers) && kind == PrinterPort) ||
            (filter.testFlag(PortFilter::UpdateMode) && kind == UpdateModePort) ||
            (filter.testFlag(PortFilter::Others) && kind == OtherPort))
            names.append(port.name);
    }
    return names;
}

Printer *FrmMain::panelForPort(const QString &port)
{
    if (port.isEmpty())
        return nullptr;
    if (Printer *panel = findPrinterByPort(port))
        return panel;
    auto *frame = new FramePrinter(ui->centralWidget);
    frame->setGeometry(0, 10000, 1, 1);
    frame->adjustSize();
    printerListLayout->addWidget(frame);
    auto *panel = new Printer(portKind(port), port, portLocation(port));
    panels.append(panel);
    panel->attachUi(frame);
    layoutChanged = true;
    return panel;
}

Printer *FrmMain::findPanelByLocation(const QString &location) const
{
    if (location.isEmpty())
        return nullptr;
    for (Printer *panel : panels) {
        if (panel->location == location)
            return panel;
    }
    return nullptr;
}

void FrmMain::updatePylmars()
{
    {
        auto debug = qDebug().noquote();
        debug << "printers:" << printerPortNames.values() << "boot loaders:" << bootLoaderPortNames.values();
        for (const QString &port : printerPortNames + bootLoaderPortNames)
            debug << "\n " << port << portLocation(port);
    }
    const QStringList printers = portNamesByKind(PortFilter::Printers);
    const QStringList bootLoaders = portNamesByKind(PortFilter::UpdateMode);
    QSet<Printer *> seen;
    // A printer switching to its boot loader or back keeps its place on the bus: its panel follows it.
    for (const QString &port : printers + bootLoaders) {
        const QString location = portLocation(port);
        Printer *panel = findPanelByLocation(location);
        if (panel && panel->kind != OtherPort && isPrinterPort(port) != (panel->kind == PrinterPort)) {
            panel->setPort(isPrinterPort(port) ? PrinterPort : UpdateModePort, port, location);
            seen.insert(panel);
            layoutChanged = true;
        }
    }
    for (const QString &port : printers) {
        Printer *panel = panelForPort(port);
        seen.insert(panel);
        if (panel->link.snapshot().state == LinkState::Error)
            panel->bReconnect();
    }
    for (const QString &port : bootLoaders) {
        Printer *panel = panelForPort(port);
        seen.insert(panel);
        panel->vanishCountdown = 0;
        panel->closeRequested = false;
    }
    for (Printer *panel : qAsConst(panels)) {
        if (seen.contains(panel))
            continue;
        if (panel->kind == PrinterPort)
            panel->markDisconnected();
        else if (panel->kind == UpdateModePort)
            panel->vanishCountdown = 50;
    }
}
