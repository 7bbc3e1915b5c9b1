/*
 * Holds the values every kind of fixture shares and gives defaults for its virtual questions: the
 * unique id, the last-seen time in virtual milliseconds, and the upgradable and model-table flags.
 * The firmware answers read the model-table row picked by GetModelIndex and check that index
 * against kModelTableRows first. TakeValuesFrom wraps the virtual CopyValues and turns a refresh
 * into AddressChanged and ValuesChanged signals. The static helpers give the parameter tables
 * their texts and rows.
 */
#include "link/devices/Device.h"

#include "link/devices/ModelTable.h"
#include "platform/system/Clock.h"

#include <QStandardItemModel>

Device::Device(QObject* parent) : QObject(parent), lastSeenMs_(platform::Clock::NowMs()) {}

Device::~Device() = default;

void Device::SetUniqueId(quint32 low, quint32 high)
{
    // Only the low 16 bits of high are kept, so the id fits in 48 bits: high 0x12345678 and low 1
    // give 0x567800000001.
    uniqueId_ = (quint64(high & 0xFFFF) << 32) | low;
}

void Device::RestartLastSeen()
{
    lastSeenMs_ = platform::Clock::NowMs();
}

qint64 Device::MsSinceLastSeen() const
{
    return platform::Clock::NowMs() - lastSeenMs_;
}

void Device::TakeValuesFrom(const Device& fresh)
{
    // The address is read before the copy so that a change can be seen afterwards; CopyValues only
    // reports whether anything differed.
    const quint16 address = GetDmxAddress();
    const bool changed = CopyValues(fresh);
    if (GetDmxAddress() != address)
        emit AddressChanged();
    if (changed)
        emit ValuesChanged();
}

bool Device::CopyValues(const Device& fresh)
{
    // The values are compared before they are assigned, because after the copy they would always
    // match.
    const bool changed = upgradable_ != fresh.upgradable_ || usesModelTable_ != fresh.usesModelTable_;
    upgradable_ = fresh.upgradable_;
    usesModelTable_ = fresh.usesModelTable_;
    return changed;
}

QString Device::ShownName() const
{
    QString name = GetDeviceName();
    // A fixture without a name shows its id in unpadded lower-case hexadecimal: id 0x567800000001
    // gives "<model> (0x567800000001)".
    if (name.isEmpty())
        name = QStringLiteral("0x%1").arg(GetUniqueId(), 0, 16);
    return QStringLiteral("%1 (%2)").arg(GetModelName(), name);
}

QString Device::GetModelTableName() const
{
    const quint16 id = GetDeviceModelId();
    // The bound check keeps a reported id from reading past the table. The row here is picked by
    // the device model id, not by the model index that FirmwareRow uses.
    if (!usesModelTable_ || id >= kModelTableRows)
        return QString();
    return QString::fromLatin1(kModelTable[id].modelName);
}

const ModelTableRow* Device::FirmwareRow() const
{
    const quint16 index = GetModelIndex();
    if (!usesModelTable_ || index >= kModelTableRows)
        return nullptr;
    return &kModelTable[index];
}

bool Device::SkipBlankFirmwarePackets() const
{
    const ModelTableRow* row = FirmwareRow();
    return row && row->skipBlank != 0;
}

quint32 Device::GetFirmwarePacketCount() const
{
    const ModelTableRow* row = FirmwareRow();
    return row ? row->packetCount : 0;
}

QString Device::GetDefaultFirmwareFile() const
{
    return QString();
}

QString Device::GetFirmwareFileFilter() const
{
    const ModelTableRow* row = FirmwareRow();
    return row ? QString::fromLatin1(row->firmwarePattern) : QString();
}

QString Device::GetFirmwareFileVersion(const QString&) const
{
    return QStringLiteral("Unknown");
}

bool Device::AcceptsFirmwareFile(const QString&) const
{
    return true;
}

ContentFolder* Device::GetContentRoot() { return nullptr; }
ContentFolder* Device::ExistingContentRoot() { return nullptr; }
ContentFolder* Device::GetUserContentGroup() { return nullptr; }
ContentFolder* Device::GetStockContentGroup() { return nullptr; }
ContentFolder* Device::GetMosavraContentGroup() { return nullptr; }

QString Device::LampStateText(quint32 state)
{
    // A code without a text of its own gives CUSTOM here, while the other text functions give N/A.
    switch (state) {
    case 0: return QStringLiteral("OFF");
    case 1: return QStringLiteral("ON");
    case 2: return QStringLiteral("STRIKE");
    case 3: return QStringLiteral("STANDBY");
    case 4: return QStringLiteral("NOT PRESENT");
    case 0x7F: return QStringLiteral("ERROR");
    default: return QStringLiteral("CUSTOM");
    }
}

QString Device::LampOnModeText(quint32 mode)
{
    switch (mode) {
    case 0: return QStringLiteral("OFF");
    case 1: return QStringLiteral("ON DMX");
    case 2: return QStringLiteral("ON");
    case 3: return QStringLiteral("ON HOME");
    case 0x80: return QStringLiteral("CUSTOM");
    default: return QStringLiteral("N/A");
    }
}

QString Device::PowerStateText(quint32 state)
{
    switch (state) {
    case 0: return QStringLiteral("OFF");
    case 1: return QStringLiteral("SHUTDOWN");
    case 2: return QStringLiteral("STANDBY");
    case 0xFF: return QStringLiteral("NORMAL");
    default: return QStringLiteral("N/A");
    }
}

QString Device::DisplayInvertText(quint32 invert)
{
    switch (invert) {
    case 0: return QStringLiteral("OFF");
    case 1: return QStringLiteral("ON");
    case 2: return QStringLiteral("AUTO");
    case 0xFF: return QStringLiteral("NORMAL");
    default: return QStringLiteral("N/A");
    }
}

void Device::ResetParameterTable(QStandardItemModel* model)
{
    const QStandardItem* header = model->horizontalHeaderItem(0);
    // clear() also drops the headers, so both are set again after the two columns are inserted.
    if (!header || header->text().compare(QLatin1String("Parameter"), Qt::CaseInsensitive) != 0) {
        model->clear();
        model->insertColumns(0, 2);
        model->setHorizontalHeaderItem(0, new QStandardItem(QStringLiteral("Parameter")));
        model->setHorizontalHeaderItem(1, new QStandardItem(QStringLiteral("Value")));
    }
    model->removeRows(0, model->rowCount());
}

void Device::AppendParameterRow(QStandardItemModel* model, const QString& caption, const QString& value)
{
    // Each row goes after the last one, so rows appear in the order they are appended; insertRow
    // adds the row before its two cells are set.
    const int row = model->rowCount();
    model->insertRow(row);
    model->setData(model->index(row, 0), caption, Qt::EditRole);
    model->setData(model->index(row, 1), value, Qt::EditRole);
}
