#include "host/frameprinter.h"

#include "ui_frameprinter.h"

#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <cmath>

FramePrinter::FramePrinter(QWidget *parent) : QFrame(parent), ui(new Ui::FramePrinter)
{
    ui->setupUi(this);
    // The form's widths suit a smaller system font than many desktops have; a readout narrower than its widest
    // reading shows the temperatures as "2…0". Each is kept at least as wide as that reading needs.
    const std::pair<QToolButton *, const char *> readouts[] = {
        {ui->bSetZ, "Z: 888.888"}, {ui->bThermo, "888/888"}, {ui->bFan, "MAX"}};
    for (const auto &[button, widest] : readouts) {
        // The button draws its text beside the icon, within its frame, and elides what does not fit there.
        const int icon = button->icon().isNull() ? 0 : button->icon().actualSize(button->iconSize()).width() + 4;
        // The frame on either side, and a pixel or two of room so that the text does not touch it.
        const int frame = 2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) + 4;
        const int needed = button->fontMetrics().horizontalAdvance(widest) + icon + frame;
        button->setMinimumWidth(std::max(button->minimumWidth(), needed));
    }
    // The wider readouts must not squeeze the status out: it keeps room for the usual one on one line, and the
    // window grows. A longer status wraps after that much ("Online, busy," over "no reply"); a wrapping label
    // keeps a whole "x" of room beside its text where a single line keeps half.
    QLabel *status = ui->lState;
    status->setMinimumWidth(status->fontMetrics().horizontalAdvance("Online, busy,") + 2 * status->frameWidth() +
                            2 * status->margin() + status->fontMetrics().horizontalAdvance('x') + 2);
    ui->lDeviceName->installEventFilter(this);
}

int FramePrinter::textIndent(const QLabel *label)
{
    // A framed label without an indent of its own sets its text half an "x" in from the frame.
    if (label->indent() >= 0)
        return label->indent();
    return label->frameWidth() > 0 ? label->fontMetrics().horizontalAdvance('x') / 2 : 0;
}

bool FramePrinter::showStatus(const QString &text, bool error)
{
    bool changed = false;
    if (ui->bSetZ->isHidden() != error) {
        for (QWidget *readout : {ui->bSetZ, ui->bThermo, ui->bFan, ui->bTweak})
            readout->setVisible(!error);
        changed = true;
    }
    QLabel *label = ui->lState;
    label->setText(text);
    label->setToolTip(text);
    // A label not laid out yet has no width to go by: it shows one line until the next status comes.
    const bool laidOut = label->isVisible();
    const int room = label->contentsRect().width() - 2 * label->margin() - textIndent(label);
    const bool wrap = error || (laidOut && label->fontMetrics().horizontalAdvance(text) > room);
    if (label->wordWrap() != wrap) {
        label->setWordWrap(wrap);
        changed = true;
    }
    // The height for the width the layout gives the label now; the row keeps the height of its buttons while
    // one line is shown. The label never answers less than its minimum height, so that comes off first: else the
    // panel would keep the height of a longer status shown before, or of this one at a narrower width.
    const int before = label->minimumHeight();
    int needed = 0;
    if (wrap && laidOut) {
        label->setMinimumHeight(0);
        needed = label->heightForWidth(label->width());
    }
    label->setMinimumHeight(needed);
    return changed || needed != before;
}

void FramePrinter::showTitle(const QString &kind, const QString &port, const QString &notice)
{
    // The panel's tick shows its title ten times a second: a title as shown before is not laid out again.
    if (kind == titleParts.kind && port == titleParts.port && notice == titleParts.notice)
        return;
    titleParts = {kind, port, notice};
    fitTitle();
}

QString FramePrinter::title() const
{
    return ui->lDeviceName->toolTip();
}

bool FramePrinter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lDeviceName && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fitTitle();
    return QFrame::eventFilter(watched, event);
}

void FramePrinter::fitTitle()
{
    QLabel *label = ui->lDeviceName;
    const Title &t = titleParts;
    const auto html = [&](const QString &port) {
        return "<b>" + t.kind.toHtmlEscaped() + "</b> on " + port.toHtmlEscaped() +
               (t.notice.isEmpty() ? QString() : " " + t.notice);
    };
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    const auto width = [&](const QString &port) {
        document.setHtml(html(port));
        return int(std::ceil(document.idealWidth()));
    };
    const int frame =
        label->contentsMargins().left() + label->contentsMargins().right() + 2 * label->margin() + textIndent(label);
    // The label asks room for the title with a port as long as /dev/ttyACM0, a longer one elided to that: the
    // panel, not the port's length, sets the title's width, and some of the port shows beside any notice.
    const int portMinimum = label->fontMetrics().horizontalAdvance("/dev/ttyACM0");
    label->setMinimumWidth(width(label->fontMetrics().elidedText(t.port, Qt::ElideMiddle, portMinimum)) + frame);
    const int whole = width(t.port);
    label->setToolTip(document.toPlainText());
    QString port = t.port;
    const int room = label->width() - frame;
    if (label->isVisible() && whole > room) {
        // A pixel to spare: the port's advance ends with the side bearing of its last glyph.
        const int portRoom = room - width(QString()) - 1;
        port = label->fontMetrics().elidedText(t.port, Qt::ElideMiddle, std::max(portRoom, 0));
    }
    label->setText(html(port));
}

FramePrinter::~FramePrinter() = default;

Ui::FramePrinter *FramePrinter::form() const
{
    return ui.get();
}
