/*
 * Provides the read-only, sortable tables for devices. DeviceTable owns the model and the shared
 * view settings, and records whether the user has clicked a header. KeepUserSort re-applies that
 * sort after each rebuild. DeviceListView fills one row per device, with a sort key beside each
 * cell's text. DeviceView shows one device's parameter table, filled by the device itself and
 * rebuilt whenever the device's values change.
 */
#include "app/devices/DeviceViews.h"

#include "link/devices/Device.h"
#include "link/devices/DeviceManager.h"

#include <QFontMetrics>
#include <QHeaderView>

namespace {

// What the list sorts by: numbers for the unique id and the address, text elsewhere.
constexpr int kSortRole = Qt::UserRole + 2;

namespace column {
// Order matches the header labels set in DeviceListView; Count is the number of columns.
enum { UniqueId, Name, Protocol, Manufacturer, Model, Version, Address, Count };
}

// The protocol and manufacturer columns are this many "W"s wide.
constexpr int kProtocolWidthW = 10;
constexpr int kManufacturerWidthW = 20;

// Text and sort key are kept apart: a unique id of 255 shows "ff" but sorts as 255, so it comes
// before 256 ("100").
QStandardItem* Cell(const QString& text, const QVariant& sortKey)
{
    auto* cell = new QStandardItem(text);
    cell->setEditable(false);
    cell->setData(sortKey, kSortRole);
    return cell;
}

QStandardItem* Cell(const QString& text)
{
    return Cell(text, text);
}

} // namespace

// ---- DeviceTable ----

DeviceTable::DeviceTable(QWidget* parent) : QTableView(parent), model_(new QStandardItemModel(this))
{
    setModel(model_);
    // Rows stay in the order they were made until the user asks for another.
    horizontalHeader()->setSortIndicator(column::UniqueId, Qt::AscendingOrder);
    // Enabling sorting sorts at once by the current indicator; the model is still empty here, so
    // only the indicator takes effect.
    setSortingEnabled(true);
    // Any header click marks the sort as the user's; nothing clears the flag.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this] { userSorted_ = true; });
    setShowGrid(true);
    setAlternatingRowColors(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    setAutoFillBackground(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    verticalHeader()->hide();
}

void DeviceTable::KeepUserSort()
{
    // Items placed by setItem are not sorted into place, so the header's column and order are
    // applied again.
    if (userSorted_)
        sortByColumn(horizontalHeader()->sortIndicatorSection(), horizontalHeader()->sortIndicatorOrder());
}

// ---- DeviceListView ----

DeviceListView::DeviceListView(QWidget* parent) : DeviceTable(parent)
{
    Model()->setSortRole(kSortRole);
    Model()->setHorizontalHeaderLabels({QStringLiteral("Unique ID"), QStringLiteral("Device Name"),
                                        QStringLiteral("Protocol"), QStringLiteral("Manufacturer"),
                                        QStringLiteral("Model"), QStringLiteral("Version"),
                                        QStringLiteral("Dmx Address")});
    // Widths scale with the font: if "W" is 11 pixels wide, the columns get 110 and 220 pixels.
    const int w = QFontMetrics(font()).horizontalAdvance(QLatin1Char('W'));
    horizontalHeader()->resizeSection(column::Protocol, kProtocolWidthW * w);
    horizontalHeader()->resizeSection(column::Manufacturer, kManufacturerWidthW * w);
}

void DeviceListView::Refresh(DeviceManager* registry)
{
    Refresh(registry ? registry->Devices() : QList<Device*>());
}

void DeviceListView::Refresh(const QList<Device*>& devices)
{
    QStandardItemModel* model = Model();
    // Clearing to zero rows first drops every item of the previous refresh, so no old cell
    // survives in a row that is set again.
    model->setRowCount(0);
    model->setRowCount(int(devices.size()));
    model->setColumnCount(column::Count);
    for (int row = 0; row < devices.size(); ++row) {
        const Device* device = devices[row];
        // Each list entry is dereferenced, so none may be null.
        const quint64 uid = device->GetUniqueId();
        const quint16 address = device->GetDmxAddress();
        model->setItem(row, column::UniqueId, Cell(QStringLiteral("%1").arg(uid, 0, 16), QVariant::fromValue(uid)));
        model->setItem(row, column::Name, Cell(device->GetDeviceName()));
        model->setItem(row, column::Protocol,
                       Cell(device->GetProtocolType() != 0 ? QStringLiteral("RDM") : QStringLiteral("QRV")));
        model->setItem(row, column::Manufacturer, Cell(device->GetManufacturer()));
        model->setItem(row, column::Model, Cell(device->GetModelName()));
        model->setItem(row, column::Version, Cell(device->GetSoftwareVersion()));
        model->setItem(row, column::Address, Cell(QString::number(address), int(address)));
    }
    KeepUserSort();
}

// ---- DeviceView ----

DeviceView::DeviceView(QWidget* parent) : DeviceTable(parent)
{
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void DeviceView::Show(Device* device)
{
    // The connection is replaced only for a different device, so showing the same device again
    // keeps a single connection. The device must not be null.
    if (device != shown_) {
        disconnect(follow_);
        follow_ = connect(device, &Device::ValuesChanged, this, &DeviceView::Rebuild);
    }
    // The id is stored on its own so it stays readable after the device is deleted and shown_
    // turns null.
    shownUid_ = device->GetUniqueId();
    shown_ = device;
    Rebuild();
}

void DeviceView::Rebuild()
{
    // Once the device is gone, the table keeps its last contents.
    if (!shown_)
        return;
    shown_->BuildParameterTable(Model());
    KeepUserSort();
}
