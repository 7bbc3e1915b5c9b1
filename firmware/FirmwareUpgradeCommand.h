#pragma once

#include "link/commands/Command.h"

#include <QList>
#include <QMetaObject>
#include <QString>

#include <memory>

class Device;
class FirmwareTarget;
class IFirmwareProtocol;

// The queued upgrade of lamp fixtures: hands a firmware file and its devices to a firmware
// protocol (the Tarvo protocol) on the command thread. Every line and progress value of
// the upload goes through the command's IFeedback.
//
// The upgrade's result rests on the image's checksum check alone. When the protocol is
// the Tarvo protocol the command then reads the software version of the lamps
// (TarvoDevice) that verified the image (LampVersionReader), so that their views show the
// version they now run without a new discovery. A lamp that does not report it in time
// (it may stay in its loader until it is power-cycled) gets a warning line and keeps what
// it showed until a discovery reads it again; so do the lamps that did not verify the
// image, which are not read.
//
// Each upgrade is a command of its own, made and set up on the GUI thread and deleted by
// whoever queued it after CommandCompleted. The command never touches the registry's
// devices on the command thread: the versions read reach each lamp on its own thread, and
// only while it still exists (a discovery may drop it while the upgrade waits).
class FirmwareUpgradeCommand : public Command
{
    Q_OBJECT
public:
    explicit FirmwareUpgradeCommand(QObject* parent = nullptr);  // "Tarvo Firmware Upgrade"
    ~FirmwareUpgradeCommand() override;

    // Under the command's lock: takes a stand-in of each device as it is now (the devices
    // themselves are not kept; a device listed twice counts once), the protocol (not
    // owned; it must outlive the command) and the file. Call on the thread that owns the
    // devices. A call while the command runs does not change the running upload.
    void SetUpgrade(const QList<Device*>& devices, IFirmwareProtocol* protocol, const QString& file);

    // Runs the upload, reads the verified lamps' versions, emits FinishedFirmwareUpgrade,
    // then Finished: 1 when every device verified the image, 2 otherwise (a device was
    // lost on the way, or its checksum failed). Returns whether it gave 1.
    bool Execute() override;

signals:
    void FinishedFirmwareUpgrade();
    // The versions read are in the lamps' read-back records; carries them to the lamps'
    // thread.
    void VersionsRead(QPrivateSignal);

private:
    struct LampReadBack;

    // Reads the versions of the lamps of `lamps` that are among `verified` into the records
    // of those that report one.
    void ReadVersions(IFirmwareProtocol* protocol, const QList<Device*>& verified,
                      const QList<std::shared_ptr<LampReadBack>>& lamps);

    QList<std::shared_ptr<FirmwareTarget>> targets_;  // under mutex_
    QList<std::shared_ptr<LampReadBack>> lamps_;      // under mutex_
    IFirmwareProtocol* protocol_ = nullptr;           // under mutex_
    QString file_;                                    // under mutex_
    QList<QMetaObject::Connection> versionHandovers_;  // GUI thread
};
