/*
 * Builds the tree rows for discovered devices: a bold "Devices" row with one two-cell row per
 * device, a name cell and an address cell. Rows are added and removed as the registry signals, and
 * each new row is kept in model-name order. The name cell follows the device's shown name, and
 * lists the direct child folders of the device's content root as its own child rows, following
 * folder additions and removals. The address cell shows the DMX address, or nothing when it is 0.
 */
#include "app/devices/DeviceNodes.h"

#include "app/tree/ContentNodes.h"
#include "app/views/ContentQueries.h"
#include "content/ContentFolder.h"
#include "link/devices/Device.h"
#include "link/devices/DeviceManager.h"

#include <QColor>
#include <QFont>
#include <QIcon>

// ---- DeviceManagerNode ----

DeviceManagerNode::DeviceManagerNode(DeviceManager* registry) : Node(QStringLiteral("Devices")), registry_(registry)
{
    setIcon(QIcon(QStringLiteral(":/Resources/truss-16.png")));
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    // With no registry the row stays empty and no signal is connected.
    if (!registry)
        return;
    // Devices already known are added here; later ones arrive through DeviceAdded.
    for (Device* device : registry->Devices())
        AddDeviceNode(device);
    connect(registry, &DeviceManager::DeviceAdded, this, &DeviceManagerNode::AddDeviceNode);
    connect(registry, &DeviceManager::DeviceRemoved, this, &DeviceManagerNode::RemoveDeviceNode);
}

void DeviceManagerNode::AddDeviceNode(Device* pDevice)
{
    if (!pDevice)
        return;
    InsertRowSorted({new DeviceNameNode(pDevice), new DeviceAddressNode(pDevice)});
}

void DeviceManagerNode::InsertRowSorted(QList<QStandardItem*> item)
{
    // The first cell must be a DeviceNode with a device; otherwise every cell of the row is
    // deleted, since no parent will own them.
    const DeviceNode* added = item.isEmpty() ? nullptr : DeviceNode::From(item.first());
    if (!added || !added->GetDevice()) {
        qDeleteAll(item);
        return;
    }
    const QString key = added->GetDevice()->GetModelName();
    // Finds the first row whose model name compares case-sensitively at or above the key, so a new
    // row goes before equal names; with "A" and "C" present, key "B" lands at row 1.
    int row = 0;
    for (; row < rowCount(); ++row) {
        const DeviceNode* existing = DeviceNode::From(child(row, 0));
        if (existing && existing->GetDevice()
            && QString::compare(existing->GetDevice()->GetModelName(), key, Qt::CaseSensitive) >= 0)
            break;
    }
    insertRow(row, item);
}

void DeviceManagerNode::RemoveDeviceNode(Device* pDevice)
{
    // The row index moves on only when nothing was removed, because removeRow shifts later rows
    // up; every row for the device goes, not just the first.
    for (int row = 0; row < rowCount();) {
        const DeviceNode* cell = DeviceNode::From(child(row, 0));
        if (cell && cell->IsFor(pDevice))
            removeRow(row);
        else
            ++row;
    }
}

// ---- DeviceNode ----

DeviceNode::DeviceNode(Device* device) : key_(device), device_(device) {}

// ---- DeviceNameNode ----

DeviceNameNode::DeviceNameNode(Device* device) : DeviceNode(device)
{
    setIcon(QIcon(QStringLiteral(":/Resources/fixture-16.png")));
    NameChanged();
    connect(device, &Device::ValuesChanged, this, &DeviceNameNode::NameChanged);
    ContentFolder* root = device->GetContentRoot();
    if (!root)
        return;
    root_ = root;
    // Connected before the groups are read, so that none added in between is missed.
    connect(root, &ContentFolder::FolderAdded, this, &DeviceNameNode::AddFolderNode);
    connect(root, &ContentFolder::FolderRemoved, this, &DeviceNameNode::RemoveFolderNode);
    for (ContentFolder* group : content_queries::ChildFolders(root))
        AddFolderNode(root, group);
}

void DeviceNameNode::NameChanged()
{
    if (const Device* device = GetDevice())
        setText(device->ShownName());
}

void DeviceNameNode::AddFolderNode(const ContentFolder* parent, ContentFolder* added)
{
    // Only folders directly under this device's root get a row; deeper additions are ignored here.
    if (root_ && parent == root_)
        AddFolderRow(this, root_, added);
}

void DeviceNameNode::RemoveFolderNode(const ContentFolder* parent, const ContentFolder* removed)
{
    if (root_ && parent == root_)
        RemoveFolderRows(this, removed);
}

// ---- DeviceAddressNode ----

DeviceAddressNode::DeviceAddressNode(Device* device) : DeviceNode(device)
{
    setData(int(Qt::AlignRight), Qt::TextAlignmentRole);
    setData(QColor(96, 96, 96), Qt::UserRole);
    setData(QColor(Qt::black), Qt::UserRole + 1);
    setData(QColor(Qt::white), Qt::ForegroundRole);
    AddressChanged();
    connect(device, &Device::AddressChanged, this, &DeviceAddressNode::AddressChanged);
}

void DeviceAddressNode::AddressChanged()
{
    const Device* device = GetDevice();
    // A missing device shows the same empty text as address 0.
    const quint16 address = device ? device->GetDmxAddress() : 0;
    setText(address != 0 ? QString::number(address) : QString());
}
