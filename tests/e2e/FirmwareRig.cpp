/*
 * Records an upgrade's feedback lines with their virtual platform::Clock times, so a test can look
 * moments up by text, cancel at a chosen moment, or change the clock's pace at a chosen line.
 * Those moments are also used to boot rigs and to run registry discoveries and upgrades until they
 * complete. Upgrade resets the feedback, lets `prepare` set it up, chains it to the queued upgrade
 * command, and polls until that command completes.
 */
#include "tests/e2e/FirmwareRig.h"

#include "firmware/FirmwareUpgradeCommand.h"
#include "firmware/QelUpgradeCommand.h"
#include "firmware/RegisterFirmware.h"
#include "fixtures/QelFamilies.h"
#include "link/commands/CommManager.h"
#include "link/devices/DeviceManager.h"
#include "platform/system/Clock.h"
#include "tests/link/PollUntil.h"

#include <QFile>

void UpgradeFeedback::AddString(QString text, FeedbackStatus status)
{
    // The scale is set before the line is recorded, so the work after this line runs at the new
    // pace; a scale of 0 leaves the pace alone.
    if (paceAt.scale > 0 && text == paceAt.atLine)
        platform::Clock::SetScale(paceAt.scale);
    RecordingFeedback::AddString(text, status);
    // Appended right after the base records the line, so each index of atMs matches the same index
    // of Texts(); TimeOf and TimeAfter rely on that.
    atMs.append(platform::Clock::NowMs());
}

void UpgradeFeedback::Finished(FeedbackResult value)
{
    RecordingFeedback::Finished(value);
    ends.append(QStringLiteral("Finished(%1)").arg(int(value)));
}

bool UpgradeFeedback::IsCancelled()
{
    const qint64 at = CancelledAtMs();
    // Example: with afterLine written at 1000 ms and delayMs 250, this reports a cancel from 1250
    // ms on; before that line appears, only the base's cancel counts.
    return (at >= 0 && platform::Clock::NowMs() >= at) || RecordingFeedback::IsCancelled();
}

qint64 UpgradeFeedback::CancelledAtMs() const
{
    const qint64 lineAt = cancelAt.afterLine.isEmpty() ? -1 : TimeOf(cancelAt.afterLine);
    return lineAt < 0 ? -1 : lineAt + cancelAt.delayMs;
}

qint64 UpgradeFeedback::TimeOf(const QString& text) const
{
    const qsizetype at = Texts().indexOf(text);
    return at < 0 ? -1 : atMs.value(at);
}

qint64 UpgradeFeedback::TimeAfter(const QString& text) const
{
    const qsizetype at = Texts().indexOf(text);
    // -1 also when the line is the last one written, since no later time exists.
    return at < 0 || at + 1 >= atMs.size() ? -1 : atMs.value(at + 1);
}

void FirmwareRigTest::Boot(const QString& fixtures)
{
    BootFixtures(fixtures);
    RegisterQelFamilies();
    RegisterFirmware();
}

void FirmwareRigTest::BootDemoRig()
{
    QFile rig(QStringLiteral(VELMORA_DEMO_RIG));
    ASSERT_TRUE(rig.open(QIODevice::ReadOnly));
    BootRig(rig.readAll().constData());
    RegisterQelFamilies();
    RegisterFirmware();
}

bool FirmwareRigTest::RunRegistryDiscovery()
{
    bool done = false, success = false;
    QObject receiver;
    QObject::connect(DeviceManager::Instance(), &DeviceManager::DiscoveryCompleted, &receiver, [&](bool ok) {
        done = true;
        success = ok;
    });
    DeviceManager::Instance()->Discover();
    // False when the signal does not come within 60 s, or when it reports failure.
    return PollUntil([&] { return done; }, 60000) && success;
}

void FirmwareRigTest::Upgrade(const QList<Device*>& devices, const QString& file,
                              const std::function<void(UpgradeFeedback&)>& prepare)
{
    // A fresh feedback each call, so lines, ends and cancel or pace points from an earlier upgrade
    // do not carry over.
    upgrade = UpgradeFeedback();
    if (prepare)
        prepare(upgrade);
    QObject receiver;
    QUuid id;
    QObject::connect(&Manager(), &CommManager::CommandQueued, &receiver, [&](QUuid queued) {
        Command* command = Manager().FindCommand(queued);
        const auto noteEnd = [this](const char* signal) { upgrade.ends.append(QLatin1String(signal)); };
        if (auto* lamps = qobject_cast<FirmwareUpgradeCommand*>(command))
            QObject::connect(lamps, &FirmwareUpgradeCommand::FinishedFirmwareUpgrade, lamps,
                             [noteEnd] { noteEnd("FinishedFirmwareUpgrade"); }, Qt::DirectConnection);
        else if (auto* family = qobject_cast<QelUpgradeCommand*>(command))
            QObject::connect(family, &QelUpgradeCommand::FinishedBrevantUpgrade, family,
                             [noteEnd] { noteEnd("FinishedBrevantUpgrade"); }, Qt::DirectConnection);
        else
            return;
        // Only lamp or family upgrade commands reach here; other queued commands leave id null and
        // get no chained feedback.
        id = queued;
        command->SetChainedFeedback(&upgrade);
    });
    bool completed = false;
    QObject::connect(&Manager(), &CommManager::CommandCompleted, &receiver,
                     [&](QUuid done) { completed |= done == id; });
    QString error;
    ASSERT_TRUE(DeviceManager::Instance()->UpgradeDevices(devices, file, &error)) << error.toStdString();
    ASSERT_FALSE(id.isNull()) << "no upgrade command was queued";
    ASSERT_TRUE(PollUntil([&] { return completed; }, 120000));
}

QString FirmwareRigTest::FilePath(const QString& name) const
{
    return files.filePath(name);
}

QString FirmwareRigTest::WriteFile(const QString& name, const QByteArray& bytes)
{
    EXPECT_TRUE(files.isValid());
    QFile file(FilePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return file.fileName();
}
