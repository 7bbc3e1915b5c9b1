/*
 * Runs a software upgrade wizard with model, file and device pages over the devices that report
 * IsUpgradable. As in the fleet wizard, devices are held in LiveDevices and grouped by
 * ModelGroups, and the devices chosen for upgrade are kept as places in upgradePlaces_. The pages
 * pass data through the wizard fields "model" and "file". Passing the model page sets "file" to
 * the model's default firmware file, nextId skips the file page when that file is known, and the
 * device page builds its rows from both fields and pre-ticks the devices that accept the file. The
 * device page's validation rebuilds the upgrade list from the ticked rows.
 */
#include "app/wizards/UpgradeWizard.h"

#include "app/widgets/ItemPainters.h"
#include "app/wizards/LiveDevices.h"
#include "app/wizards/WizardRows.h"
#include "link/devices/Device.h"
#include "link/ui/Preferences.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Page ids given to setPage and tested in nextId.
enum PageId { kModelPage = 0, kFilePage = 1, kDevicePage = 2 };

// The fourth column, "Address", where the DMX address badge goes.
constexpr int kAddressColumn = 3;

} // namespace

UpgradeWizard::UpgradeWizard(QWidget* parent, const QList<Device*>& devices) : QWizard(parent)
{
    setWindowTitle(QStringLiteral("Software Upgrade Wizard"));
    setOptions(options() | QWizard::NoBackButtonOnStartPage);
    // Filtering happens before LiveDevices is made, so places number only upgradable devices.
    offered_ = new LiveDevices(Upgradable(devices), this);
    groups_ = new ModelGroups(offered_, this);
    // A device that goes leaves the upgrade list at once; GetUpgradeList would skip it anyway.
    connect(offered_, &LiveDevices::Gone, this, [this](int place) { upgradePlaces_.removeAll(place); });
    setPage(kModelPage, new UpgradeModelPage(this));
    setPage(kFilePage, new UpgradeFirmwareFilePage(this));
    setPage(kDevicePage, new UpgradeDevicePage(this));
}

QList<Device*> UpgradeWizard::Upgradable(const QList<Device*>& devices)
{
    QList<Device*> upgradable;
    for (Device* device : devices) {
        if (device && device->IsUpgradable())
            upgradable.append(device);
    }
    return upgradable;
}

QList<Device*> UpgradeWizard::GetUpgradableDevices() const
{
    return offered_->Live();
}

QList<Device*> UpgradeWizard::GetUpgradeList() const
{
    QList<Device*> list;
    // Places whose device has gone are skipped, so the list can be shorter than upgradePlaces_.
    for (int place : upgradePlaces_) {
        if (Device* device = offered_->At(place))
            list.append(device);
    }
    return list;
}

QString UpgradeWizard::GetFile() const
{
    // Holds whatever the model page set or the file page's line edit shows, because the file page
    // registers its line edit as "file".
    return field(QStringLiteral("file")).toString();
}

QList<Device*> UpgradeWizard::GetModelDevices(const QString& model) const
{
    return groups_->Devices(model);
}

QStringList UpgradeWizard::Models() const
{
    return groups_->Models();
}

bool UpgradeWizard::IsInUpgradeList(Device* device) const
{
    // A device that was never offered has a negative place and is never in the list.
    const int place = offered_->PlaceOf(device);
    return place >= 0 && upgradePlaces_.contains(place);
}

void UpgradeWizard::AddToUpgradeList(Device* device)
{
    const int place = offered_->PlaceOf(device);
    // Adding a device twice keeps one entry; unoffered devices are ignored.
    if (place >= 0 && !upgradePlaces_.contains(place))
        upgradePlaces_.append(place);
}

int UpgradeWizard::nextId() const
{
    // After the model page, an empty default file (say the model has none) leads to the file page;
    // a known one goes straight to the device page. Every other page follows QWizard's order by
    // id.
    if (currentId() == kModelPage)
        return GetFile().isEmpty() ? kFilePage : kDevicePage;
    return QWizard::nextId();
}

// ---- model page ---------------------------------------------------------------------

UpgradeModelPage::UpgradeModelPage(UpgradeWizard* wizard) : QWizardPage(wizard), wizard_(wizard)
{
    setTitle(QStringLiteral("Select Device Model"));
    setSubTitle(QStringLiteral("This wizard will help you upgrade software for the selected devices."));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Model to upgrade:"), this), 0, 0);
    models_ = new QComboBox(this);
    layout->addWidget(models_, 0, 1);
    layout->setColumnStretch(1, 1);
    models_->addItems(wizard->Models());
    // The asterisk makes "model" mandatory. Its value is the combo box's current text, and other
    // pages read it by that name.
    registerField(QStringLiteral("model*"), models_, "currentText", SIGNAL(currentTextChanged(QString)));
    connect(models_, &QComboBox::currentIndexChanged, this, &QWizardPage::completeChanged);
    connect(&wizard->Groups(), &ModelGroups::ModelsChanged, this,
            [this] { RefillModels(models_, wizard_->Models()); });
}

void UpgradeModelPage::initializePage()
{
    // Shows the model chosen on an earlier visit; with none, nothing is chosen and Next stays
    // disabled.
    models_->setCurrentIndex(
        models_->findText(field(QStringLiteral("model")).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

bool UpgradeModelPage::isComplete() const
{
    return !models_->currentText().isEmpty();
}

bool UpgradeModelPage::validatePage()
{
    const QList<Device*> devices = wizard_->GetModelDevices(models_->currentText());
    // With no devices left for the model there is no default file to take, so the page refuses.
    if (devices.isEmpty())
        return false;
    // Passing this page always starts again from the model's own file (none: ask for one).
    setField(QStringLiteral("file"), devices.first()->GetDefaultFirmwareFile());
    return true;
}

// ---- file page ----------------------------------------------------------------------

UpgradeFirmwareFilePage::UpgradeFirmwareFilePage(UpgradeWizard* wizard) : QWizardPage(wizard), wizard_(wizard)
{
    setTitle(QStringLiteral("Select Software File"));
    setSubTitle(QStringLiteral("Specify the file containing the software for the selected device model."));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Device Model:"), this), 0, 0);
    model_ = new QLabel(this);
    layout->addWidget(model_, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Software File:"), this), 1, 0);
    file_ = new QLineEdit(this);
    layout->addWidget(file_, 1, 1);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    layout->addWidget(browse, 1, 2);
    layout->setColumnStretch(1, 1);
    // Mandatory: the file page has no isComplete of its own, so Next stays disabled while the line
    // edit is empty.
    registerField(QStringLiteral("file*"), file_);
    connect(browse, &QPushButton::clicked, this, &UpgradeFirmwareFilePage::OnBrowseButtonClicked);
}

void UpgradeFirmwareFilePage::initializePage()
{
    model_->setText(field(QStringLiteral("model")).toString());
    // Shows the file field, which the model page has just reset to the model's default (possibly
    // empty).
    file_->setText(field(QStringLiteral("file")).toString());
}

void UpgradeFirmwareFilePage::OnBrowseButtonClicked()
{
    // The filter comes from the first device of the chosen model, and the dialog opens in the last
    // folder used for firmware upgrades.
    const QList<Device*> devices = wizard_->GetModelDevices(field(QStringLiteral("model")).toString());
    if (devices.isEmpty())
        return;
    const QString filter = devices.first()->GetFirmwareFileFilter();
    // Held for the dialog and given back however it ends.
    const ScopedPreferences preferences;
    QFileDialog dialog(this, QStringLiteral("Select Software Upgrade File"),
                       preferences->LastPath(QString::fromLatin1(Preferences::kFirmwareUpgrade)), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A cancelled dialog leaves the typed file as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = dialog.selectedFiles().first();
    // Remembers where the file came from so the next browse starts there.
    preferences->SetLastDirectory(QString::fromLatin1(Preferences::kFirmwareUpgrade), chosen);
    // Setting the text also updates the "file" field, which is what completes the page.
    file_->setText(chosen);
}

// ---- device page --------------------------------------------------------------------

UpgradeDevicePage::UpgradeDevicePage(UpgradeWizard* wizard) : QWizardPage(wizard), wizard_(wizard)
{
    setTitle(QStringLiteral("Select Devices to Upgrade"));
    setSubTitle(QStringLiteral("Select the devices to receive the new software."));
    auto* layout = new QVBoxLayout(this);
    auto* modelRow = new QHBoxLayout;
    modelRow->addWidget(new QLabel(QStringLiteral("Device Model:"), this));
    model_ = new QLabel(this);
    modelRow->addWidget(model_);
    modelRow->addStretch();
    layout->addLayout(modelRow);
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(new QLabel(QStringLiteral("Upgrade Software Version:"), this));
    version_ = new QLabel(this);
    versionRow->addWidget(version_);
    versionRow->addStretch();
    layout->addLayout(versionRow);
    layout->addWidget(new QLabel(QStringLiteral("Select devices to upgrade:"), this));

    list_ = new QTreeWidget(this);
    wizard_rows::SetUpList(list_,
                           {QStringLiteral("Upgrade"), QStringLiteral("Unique ID"), QStringLiteral("Current Software Version"),
                            QStringLiteral("Address")},
                           QAbstractItemView::NoSelection);
    // Right-aligns the address header to match the badge column.
    list_->headerItem()->setData(kAddressColumn, Qt::TextAlignmentRole, int(Qt::AlignRight));
    list_->setItemDelegateForColumn(kAddressColumn, new OvalDelegate(list_));
    // With no stretched last section, every column takes its contents' width, and KeepColumnsWhole
    // widens the list to fit them.
    list_->header()->setStretchLastSection(false);
    // The address too: its header and badges whole.
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list_);

    wizard_rows::AddCheckAllButtons(layout, list_);
    connect(&wizard->Offered(), &LiveDevices::Gone, this, [this](int place) { wizard_rows::RemoveRowsOf(list_, place); });
}

void UpgradeDevicePage::initializePage()
{
    const QString model = field(QStringLiteral("model")).toString();
    const QString file = field(QStringLiteral("file")).toString();
    model_->setText(model);
    // Each entry shows the version of the file chosen now, not of one chosen before Back.
    version_->clear();
    list_->clear();
    for (Device* device : wizard_->GetModelDevices(model)) {
        // Takes the version reported by the first device that gives a non-empty one.
        if (version_->text().isEmpty())
            version_->setText(device->GetFirmwareFileVersion(file));
        auto* row = new QTreeWidgetItem(list_);
        row->setFlags(row->flags() & ~Qt::ItemIsEditable);
        // Pre-ticks only the devices that accept the file; the rest can still be ticked by hand.
        row->setCheckState(0, device->AcceptsFirmwareFile(file) ? Qt::Checked : Qt::Unchecked);
        row->setIcon(0, QIcon(QStringLiteral(":/Resources/fixture-16.png")));
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(device)));
        // The place lets a Gone signal find this row and lets CheckedPlaces report it.
        wizard_rows::SetPlace(row, wizard_->Offered().PlaceOf(device));
        // Shown in hexadecimal, e.g. 255 becomes "0xff".
        row->setText(1, QStringLiteral("0x%1").arg(device->GetUniqueId(), 0, 16));
        row->setText(2, device->GetSoftwareVersion());
        wizard_rows::SetBadge(row, kAddressColumn, device->GetDmxAddress(), wizard_rows::AddressLight(),
                              wizard_rows::AddressDark());
    }
    wizard_rows::KeepColumnsWhole(list_);
}

bool UpgradeDevicePage::validatePage()
{
    // Rebuilt from scratch so that unticked devices leave the list.
    wizard_->ClearUpgradeList();
    for (int place : wizard_rows::CheckedPlaces(list_->invisibleRootItem())) {
        // Rows can outlive a device only briefly, but a gone device is skipped here too.
        if (Device* device = wizard_->Offered().At(place))
            wizard_->AddToUpgradeList(device);
    }
    // Checks the list rather than the ticks, since ticked devices that have gone are not in it.
    if (wizard_->GetUpgradeList().isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Upgrade Devices"),
                              QStringLiteral("No devices selected.  Select one or more devices before continuing."),
                              QMessageBox::Ok);
        return false;
    }
    return QWizardPage::validatePage();
}
