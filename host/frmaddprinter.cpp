#include "host/frmaddprinter.h"

#include "ui_frmaddprinter.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

FrmAddPrinter::FrmAddPrinter(QWidget *parent, const PortChooserHost &host, bool select)
    : QDialog(parent), selectMode(select), ui(new Ui::FrmAddPrinter), host(host)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->tree, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    refreshPorts();
    on_tree_itemSelectionChanged();
    if (selectMode) {
        ui->pathRow->hide();
        ui->label->setText("Select a printer for the GCode to be loaded into!");
        ui->buttonBox->buttons().first()->setText("Select");
    }
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &FrmAddPrinter::onTimer);
    timer->start(500);
}

FrmAddPrinter::~FrmAddPrinter()
{
    delete ui;
}

QString FrmAddPrinter::typedPath() const
{
    return selectMode ? QString() : ui->ePath->text().trimmed();
}

QString FrmAddPrinter::selectedPort() const
{
    const QString typed = typedPath();
    if (!typed.isEmpty())
        return typed;
    const QTreeWidgetItem *item = ui->tree->currentItem();
    return item ? item->text(0) : QString();
}

void FrmAddPrinter::accept()
{
    const QString typed = typedPath();
    if (!typed.isEmpty()) {
        const QString problem = devicePathProblem(typed);
        if (!problem.isEmpty()) {
            QMessageBox::warning(this, windowTitle(), problem);
            return;
        }
    }
    QDialog::accept();
}

void FrmAddPrinter::onTimer()
{
    refreshPorts();
}

void FrmAddPrinter::on_tree_itemSelectionChanged()
{
    ui->buttonBox->buttons().first()->setEnabled(!selectedPort().isEmpty());
}

void FrmAddPrinter::on_ePath_textChanged()
{
    on_tree_itemSelectionChanged();
}

void FrmAddPrinter::refreshPorts()
{
    QList<SerialPortEntry> ports = host.availablePorts();
    QStringList wanted;
    if (selectMode) {
        wanted = host.freePrinterPortNames();
        for (int i = ports.size() - 1; i >= 0; --i) {
            if (!wanted.contains(ports[i].name))
                ports.removeAt(i);
        }
        // A printer added by its path (a link under /dev/serial, a pseudo-terminal) is missing from the system's
        // list; it can take the file all the same, shown by its name alone.
        for (const QString &name : qAsConst(wanted)) {
            if (std::none_of(ports.begin(), ports.end(), [&](const SerialPortEntry &p) { return p.name == name; }))
                ports.append({name, QString(), QString(), QString(), false});
        }
    } else {
        for (int i = ports.size() - 1; i >= 0; --i) {
            if (host.hasPanelForPort(ports[i].name))
                ports.removeAt(i);
            else
                wanted.append(ports[i].name);
        }
    }
    QTreeWidget *tree = ui->tree;
    bool rowsChanged = false;
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) {
        if (!wanted.contains(tree->topLevelItem(i)->text(0))) {
            delete tree->takeTopLevelItem(i);
            rowsChanged = true;
        }
    }
    for (const SerialPortEntry &port : qAsConst(ports)) {
        QTreeWidgetItem *row = nullptr;
        for (int i = 0; i < tree->topLevelItemCount() && !row; ++i) {
            if (tree->topLevelItem(i)->text(0) == port.name)
                row = tree->topLevelItem(i);
        }
        if (!row) {
            row = new QTreeWidgetItem(tree);
            rowsChanged = true;
        }
        const bool updateMode = host.isUpdateModePort(port.name);
        const bool recognised = updateMode || host.isPrinterPort(port.name);
        row->setText(0, port.name);
        row->setText(1, recognised ? QString("Pylmar") + (updateMode ? "(FW opdate mode)" : "") : port.description);
        row->setText(2, recognised ? QString("Orvanti Ltd.") : port.manufacturer);
        row->setText(3, port.serialNumber);
        // Paths under /dev/serial can be longer than their column: the tree shows their two ends, which tell
        // printers apart, and the tool tip the whole path.
        row->setToolTip(0, port.name);
    }
    // Only for other rows: a column the user has widened or narrowed stays so.
    if (rowsChanged)
        fitColumns();
    if (!tree->currentItem() && tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(tree->topLevelItemCount() - 1));
}

void FrmAddPrinter::fitColumns()
{
    // The widest each column may take of the dialog's width; the serial numbers take what is left.
    const int widest[] = {300, 200, 200};
    QTreeWidget *tree = ui->tree;
    for (int column = 0; column < 3; ++column) {
        tree->resizeColumnToContents(column);
        tree->setColumnWidth(column, std::min(tree->columnWidth(column), widest[column]));
    }
}
