#include "firmware/FirmwareUpgradeCommand.h"

#include "firmware/FirmwareTarget.h"
#include "firmware/IFirmwareProtocol.h"
#include "firmware/LampVersionReader.h"
#include "firmware/TarvoDevice.h"
#include "firmware/TarvoProtocol.h"

#include <QSet>

#include <optional>

// What the command keeps of one lamp chosen: its version as read after the upgrade.
struct FirmwareUpgradeCommand::LampReadBack
{
    quint64 uid = 0;
    // Written on the command thread before VersionsRead, read on the lamp's thread after
    // it. Empty for a lamp that reported none (or was not read: it did not verify the
    // image).
    std::optional<LampVersion> version;
};

FirmwareUpgradeCommand::FirmwareUpgradeCommand(QObject* parent) : Command(parent)
{
    SetName(QStringLiteral("Tarvo Firmware Upgrade"));
}

FirmwareUpgradeCommand::~FirmwareUpgradeCommand() = default;

void FirmwareUpgradeCommand::SetUpgrade(const QList<Device*>& devices, IFirmwareProtocol* protocol,
                                        const QString& file)
{
    for (const QMetaObject::Connection& handover : std::as_const(versionHandovers_))
        disconnect(handover);
    versionHandovers_.clear();

    QList<std::shared_ptr<FirmwareTarget>> targets;
    QList<std::shared_ptr<LampReadBack>> lamps;
    QSet<quint64> taken;
    for (Device* device : devices) {
        // A device chosen twice is upgraded once.
        if (!device || taken.contains(device->GetUniqueId()))
            continue;
        taken.insert(device->GetUniqueId());
        targets.append(std::make_shared<FirmwareTarget>(*device));
        auto* lamp = qobject_cast<TarvoDevice*>(device);
        if (!lamp)
            continue;
        auto readBack = std::make_shared<LampReadBack>();
        readBack->uid = lamp->GetUniqueId();
        // The lamp is the context: the version reaches it on its thread, and never once it
        // is gone (Qt drops the connection with it).
        versionHandovers_.append(connect(this, &FirmwareUpgradeCommand::VersionsRead, lamp, [lamp, readBack] {
            if (readBack->version)
                lamp->TakeSoftwareVersion(readBack->version->text, readBack->version->buildStatus);
        }));
        lamps.append(readBack);
    }
    QMutexLocker lock(&mutex_);
    targets_ = targets;
    lamps_ = lamps;
    protocol_ = protocol;
    file_ = file;
}

bool FirmwareUpgradeCommand::Execute()
{
    QList<std::shared_ptr<FirmwareTarget>> targets;
    QList<std::shared_ptr<LampReadBack>> lamps;
    IFirmwareProtocol* protocol = nullptr;
    QString file;
    {
        QMutexLocker lock(&mutex_);
        targets = targets_;  // shared: they outlive a SetUpgrade made meanwhile
        lamps = lamps_;
        protocol = protocol_;
        file = file_;
    }
    QList<Device*> devices;
    for (const auto& target : targets)
        devices.append(target.get());
    // The upload succeeds when one device took the image; the upgrade only when every
    // device chosen did. What the lamps say of themselves afterwards changes neither.
    const bool uploaded = protocol && protocol->UploadFirmware(file, devices, this);
    // Only after a successful upload does the list hold the devices that verified it.
    if (uploaded)
        ReadVersions(protocol, devices, lamps);
    emit VersionsRead(QPrivateSignal());
    const bool ok = uploaded && devices.size() == targets.size();
    emit FinishedFirmwareUpgrade();
    Finished(ok ? FeedbackSuccess : FeedbackFailure);
    return ok;
}

void FirmwareUpgradeCommand::ReadVersions(IFirmwareProtocol* protocol, const QList<Device*>& verified,
                                          const QList<std::shared_ptr<LampReadBack>>& lamps)
{
    // Lamps are read with the protocol that finds them.
    auto* tarvo = dynamic_cast<TarvoProtocol*>(protocol);
    if (!tarvo)
        return;
    QSet<quint64> verifiedUids;
    for (const Device* device : verified)
        verifiedUids.insert(device->GetUniqueId());
    QList<quint64> uids;
    for (const auto& lamp : lamps)
        if (verifiedUids.contains(lamp->uid))
            uids.append(lamp->uid);
    if (uids.isEmpty())
        return;
    const QMap<quint64, LampVersion> read = LampVersionReader(tarvo).Read(uids, this);
    // A lamp that did not say what it runs keeps what it showed: nothing says which image
    // it runs until a discovery asks it again.
    for (const auto& lamp : lamps)
        if (read.contains(lamp->uid))
            lamp->version = read.value(lamp->uid);
}
