/*
 * Runs a two-page wizard that picks a device model and then devices of that model, over only the
 * devices that the caller's `offers` accepts. The offered devices go into a LiveDevices list, and
 * everything after that refers to a device by its place there; ModelGroups sorts those places by
 * model. The selection is kept as places, so when a device goes (Gone) it leaves the selection and
 * its rows leave the device page. The model page writes the chosen model into the wizard, and the
 * device page builds its rows from that model and writes the ticked devices back. The constructor
 * installs no pages: SetPages puts them at ids 0 and 1.
 */
#include "app/wizards/FleetWizard.h"

#include "app/widgets/ItemPainters.h"
#include "app/wizards/LiveDevices.h"
#include "app/wizards/WizardRows.h"
#include "fixtures/QelRDM.h"
#include "link/devices/Device.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

FleetWizard::FleetWizard(QWidget* parent, const QList<Device*>& devices, FleetWizardKind kind, const Offers& offers)
    : QWizard(parent), kind_(std::move(kind))
{
    setWindowTitle(kind_.title);
    // There is nowhere to go back to from the model page, so its Back button is hidden.
    setOptions(options() | QWizard::NoBackButtonOnStartPage);
    QList<Device*> offered;
    for (Device* device : devices) {
        // Null devices and those that `offers` refuses never get a place, so places number only
        // the offered devices.
        if (device && offers(device))
            offered.append(device);
    }
    offered_ = new LiveDevices(offered, this);
    groups_ = new ModelGroups(offered_, this);
    // Starts on the first model so the model page opens with an entry chosen; with no models the
    // selection stays empty and the model page never completes.
    if (!groups_->Models().isEmpty())
        selectedModel_ = groups_->Models().first();
    // A device that has gone must not stay selected, or SetSelectedDevices' caller would see a
    // stale place; Live skips such places as well.
    connect(offered_, &LiveDevices::Gone, this, [this](int place) { selectedPlaces_.removeAll(place); });
}

QStringList FleetWizard::Models() const
{
    return groups_->Models();
}

QList<int> FleetWizard::ModelPlaces(const QString& model) const
{
    return groups_->Places(model);
}

void FleetWizard::SetPages(FleetModelPage* models, FleetDevicesPage* devices)
{
    setPage(0, models);
    setPage(1, devices);
}

// Keeps the order of `places` and drops each place whose device LiveDevices no longer holds, so
// the result can be shorter than `places`.
QList<Device*> FleetWizard::Live(const QList<int>& places) const
{
    QList<Device*> live;
    for (int place : places) {
        if (Device* device = offered_->At(place))
            live.append(device);
    }
    return live;
}

QList<Device*> FleetWizard::ModelDevices(const QString& model) const
{
    return groups_->Devices(model);
}

QList<Device*> FleetWizard::SelectedDevices() const
{
    return Live(selectedPlaces_);
}

// Replaces the whole selection; a device that was never offered has no place (PlaceOf gives a
// negative) and is dropped.
void FleetWizard::SetSelectedDevices(const QList<Device*>& devices)
{
    selectedPlaces_.clear();
    for (Device* device : devices) {
        const int place = offered_->PlaceOf(device);
        if (place >= 0)
            selectedPlaces_.append(place);
    }
}

// ---- model page ---------------------------------------------------------------------

FleetModelPage::FleetModelPage(FleetWizard* wizard) : QWizardPage(wizard), wizard_(wizard)
{
    setTitle(QStringLiteral("Select Device Model"));
    setSubTitle(wizard->Kind().modelSubTitle);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Model to update:"), this), 0, 0);
    models_ = new QComboBox(this);
    layout->addWidget(models_, 0, 1);
    layout->setColumnStretch(1, 1);
    models_->addItems(wizard->Models());
    // Next is enabled only while isComplete holds, so the wizard must be told each time the choice
    // changes.
    connect(models_, &QComboBox::currentIndexChanged, this, &QWizardPage::completeChanged);
    // When the set of models changes while the page is open, the combo box is refilled from the
    // wizard's current model list.
    connect(&wizard->Groups(), &ModelGroups::ModelsChanged, this,
            [this] { RefillModels(models_, wizard_->Models()); });
}

void FleetModelPage::initializePage()
{
    // An unknown or empty model gives findText -1, which leaves nothing chosen, so Next stays
    // disabled.
    models_->setCurrentIndex(models_->findText(wizard_->SelectedModel(), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

bool FleetModelPage::isComplete() const
{
    return !models_->currentText().isEmpty();
}

bool FleetModelPage::validatePage()
{
    // Stored before leaving so that the device page's initializePage reads the model now chosen.
    wizard_->SetSelectedModel(models_->currentText());
    return QWizardPage::validatePage();
}

// ---- devices page -------------------------------------------------------------------

FleetDevicesPage::FleetDevicesPage(FleetWizard* wizard) : QWizardPage(wizard), wizard_(wizard)
{
    const FleetWizardKind& kind = wizard->Kind();
    setTitle(QStringLiteral("Select Devices"));
    setSubTitle(kind.devicesSubTitle);
    auto* layout = new QVBoxLayout(this);
    auto* modelRow = new QHBoxLayout;
    modelRow->addWidget(new QLabel(QStringLiteral("Model:"), this));
    model_ = new QLabel(this);
    modelRow->addWidget(model_);
    modelRow->addStretch();
    layout->addLayout(modelRow);
    layout->addWidget(new QLabel(QStringLiteral("Select devices:"), this));

    list_ = new QTreeWidget(this);
    wizard_rows::SetUpList(list_, kind.columns, QAbstractItemView::NoSelection);
    list_->header()->setSectionResizeMode(QHeaderView::Stretch);
    // Column 0 holds the check box and name, so alignment entry 0 belongs to column 1; columns
    // beyond the list of alignments keep the default. Every badge column is painted by
    // OvalDelegate.
    for (int column = 1; column < list_->columnCount(); ++column) {
        if (column - 1 < kind.headerAlignment.size())
            list_->headerItem()->setData(column, Qt::TextAlignmentRole, int(kind.headerAlignment[column - 1]));
        list_->setItemDelegateForColumn(column, new OvalDelegate(list_));
    }
    layout->addWidget(list_);

    wizard_rows::AddCheckAllButtons(layout, list_);
    // Removes the rows of a device as soon as it goes, so a gone device can't be ticked.
    connect(&wizard->Offered(), &LiveDevices::Gone, this, [this](int place) { wizard_rows::RemoveRowsOf(list_, place); });
}

// Gives no row (nullptr) when the place has no device, or when the kind wants mosavra columns and
// the device isn't a QelRDM. The address badge follows the optional mosavra badge: with mosavra it
// sits in column 2, without it in column 1.
QTreeWidgetItem* FleetDevicesPage::AddRow(int place)
{
    Device* device = wizard_->Offered().At(place);
    const bool mosavra = wizard_->Kind().mosavraColumns;
    auto* family = qobject_cast<QelRDM*>(device);
    if (!device || (mosavra && !family))
        return nullptr;
    auto* row = new QTreeWidgetItem(list_);
    row->setFlags(row->flags() & ~Qt::ItemIsEditable);
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(device)));
    wizard_rows::SetPlace(row, place);
    // The tick comes from the stored selection, so devices ticked on an earlier visit show ticked
    // again.
    row->setCheckState(0, wizard_->SelectedPlaces().contains(place) ? Qt::Checked : Qt::Unchecked);
    row->setIcon(0, QIcon(QStringLiteral(":/Resources/fixture-16.png")));
    row->setText(0, device->GetModelName());
    int column = 1;
    if (mosavra)
        wizard_rows::SetBadge(row, column++, family->GetMosavraAddress(), wizard_rows::MosavraLight(),
                              wizard_rows::MosavraDark());
    wizard_rows::SetBadge(row, column, device->GetDmxAddress(), wizard_rows::AddressLight(), wizard_rows::AddressDark());
    return row;
}

void FleetDevicesPage::initializePage()
{
    model_->setText(wizard_->SelectedModel());
    // Rebuilt on every visit, because the model may have changed on the page before.
    list_->clear();
    for (int place : wizard_->ModelPlaces(wizard_->SelectedModel()))
        AddRow(place);
    // Called only after the rows are in, since the width depends on their contents.
    wizard_rows::KeepColumnsWhole(list_);
}

// Maps the places of checked rows under `parent` back to devices, skipping any that have gone
// since the rows were made.
QList<Device*> FleetDevicesPage::CheckedDevices(QTreeWidgetItem* parent) const
{
    QList<Device*> devices;
    for (int place : wizard_rows::CheckedPlaces(parent)) {
        if (Device* device = wizard_->Offered().At(place))
            devices.append(device);
    }
    return devices;
}

bool FleetDevicesPage::validatePage()
{
    // Stored even when refused: the page shows these ticked when it is built again.
    const QList<Device*> checked = CheckedDevices(list_->invisibleRootItem());
    wizard_->SetSelectedDevices(checked);
    // An empty choice keeps the wizard on this page and reports the error.
    if (checked.isEmpty()) {
        QMessageBox::critical(this, QString(),
                              QStringLiteral("No devices selected.  Select one or more devices to update before "
                                             "continuing."),
                              QMessageBox::Ok);
        return false;
    }
    return QWizardPage::validatePage();
}
