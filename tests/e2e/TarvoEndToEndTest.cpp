// The lamp fixtures on the real path: the Tarvo discovery and firmware upgrade through the
// command thread, the widget transport, qex_usb, the simulated widget and line, and the
// simulated lamps. The protocol's bytes and the search are tested against a scripted far
// end and a model in tests/firmware; these show that the whole works, and what the
// registry and the upgrade make of it.
#include "firmware/LampVersionReader.h"
#include "firmware/TarvoDevice.h"
#include "firmware/TarvoProtocol.h"
#include "fixtures/QelRDM.h"
#include "link/commands/CommManager.h"
#include "link/commands/DiscoveryCommand.h"
#include "link/devices/DeviceManager.h"
#include "link/devices/ModelTable.h"
#include "link/devices/RDMDevice.h"
#include "platform/system/Clock.h"
#include "sim/fixtures/TarvoLamp.h"
#include "sim/fixtures/TarvoWire.h"
#include "tests/e2e/FirmwareRig.h"
#include "tests/link/DiscoveryTestSupport.h"
#include "tests/link/PollUntil.h"
#include "tests/link/RecordingFeedback.h"
#include "tools/lamp_firmware/LampFirmware.h"

#include <QFile>
#include <QStandardItemModel>
#include <QThread>

#include <mutex>

namespace sub = sim::tarvowire::sub;

namespace {

constexpr quint32 kLamp = 0x00C0FFEE;
constexpr int kSmallRow = 0;        // 512 packets, every packet sent
constexpr int kSkippingRow = 28;    // 512 packets, blank packets left out
// What the upgraded lamps report of themselves: software version v100, a release build.
// After an upgrade the program reads it again.
constexpr const char* kVersion100 = R"("information": "08 01 00 00 08 00")";
// v192, a beta build: the version of the lamps before their upgrade to v210.
constexpr const char* kVersion192 = R"("information": "08 01 09 02 04 00")";

QString Lamp(quint32 id, const QString& more = QString())
{
    return QStringLiteral(R"({ "kind": "tarvo-lamp", "id": "%1" %2 })")
        .arg(id, 8, 16, QLatin1Char('0'))
        .arg(more.isEmpty() ? QString() : QStringLiteral(", ") + more);
}

// `count` lamp ids from kLamp up.
QList<quint32> LampIds(quint32 count)
{
    QList<quint32> ids;
    for (quint32 i = 0; i < count; ++i)
        ids.append(kLamp + i);
    return ids;
}

// Rig entries of the lamps `ids`, each with `more`.
QString LampsWith(const QList<quint32>& ids, const QString& more)
{
    QStringList lamps;
    for (quint32 id : ids)
        lamps.append(Lamp(id, more));
    return lamps.join(", ");
}

// Every packet on the line, with the virtual time it was sent at.
class LineRecorder : public sim::LineFixture
{
public:
    struct Heard
    {
        QByteArray packet;
        qint64 atMs;
    };
    QByteArray OnRequest(const QByteArray& packet) override
    {
        std::lock_guard lock(mutex_);
        heard_.append({packet, platform::Clock::NowMs()});
        return QByteArray();
    }
    QList<Heard> Tarvo() const
    {
        std::lock_guard lock(mutex_);
        QList<Heard> tarvo;
        for (const Heard& heard : heard_)
            if (!heard.packet.isEmpty() && quint8(heard.packet[0]) == sim::tarvowire::kCommand)
                tarvo.append(heard);
        return tarvo;
    }

private:
    mutable std::mutex mutex_;
    QList<Heard> heard_;
};

class TarvoEndToEnd : public FirmwareRigTest
{
protected:
    ~TarvoEndToEnd() override { qDeleteAll(found); }

    std::shared_ptr<sim::TarvoLamp> RigLamp(std::size_t index)
    {
        const auto& fixtures = Machine().Widgets().front().hardware.fixtures;
        return index < fixtures.size() ? std::dynamic_pointer_cast<sim::TarvoLamp>(fixtures[index]) : nullptr;
    }

    // One discovery command with the registry's protocols (Tarvo, then RDM); its devices
    // end up in `found`.
    void RunDiscoveryCommand()
    {
        DiscoveryCommand command;
        command.SetProtocols(DeviceManager::Instance()->DiscoveryProtocols());
        command.SetChainedFeedback(&feedback);
        ASSERT_TRUE(RunCommand(command));
        found = command.TakeDevices();
    }

    // The lamps `ids` as a discovery through the registry registers them, in that order;
    // a lamp that was not found is left out.
    QList<Device*> DiscoveredLamps(const QList<quint32>& ids)
    {
        QList<Device*> lamps;
        if (!RunRegistryDiscovery())
            return lamps;
        for (quint32 id : ids)
            if (Device* lamp = DeviceManager::Instance()->FindDevice(id))
                lamps.append(lamp);
        return lamps;
    }

    // Lamp devices as a discovery makes them, for upgrades that need no discovery first.
    QList<Device*> Lamps(const QList<quint32>& ids, int row)
    {
        QList<Device*> lamps;
        for (quint32 id : ids) {
            auto* lamp = new TarvoDevice();
            lamp->SetUniqueId(id, 0);
            lamp->SetDeviceModelId(quint16(row));
            found.append(lamp);
            lamps.append(lamp);
        }
        return lamps;
    }

    // Firmware images: bytes that are never a blank packet unless asked for.
    static QByteArray Image(int bytes, const QList<int>& blankPackets = {})
    {
        QByteArray image(bytes, '\0');
        for (int i = 0; i < bytes; ++i)
            image[i] = char((i * 7 + i / 256) % 251);
        for (int p : blankPackets)
            image.replace(p * 256, 256, QByteArray(256, '\xFF'));
        return image;
    }

    QList<QByteArray> TarvoOnLine(quint8 subCommand) const
    {
        QList<QByteArray> packets;
        for (const QByteArray& request : RigWidget()->LineRequests())
            if (request.size() >= 2 && quint8(request[0]) == sim::tarvowire::kCommand && quint8(request[1]) == subCommand)
                packets.append(request);
        return packets;
    }
    // The talkback reads of lamp `id` on the line so far.
    int TalkbacksTo(quint32 id) const
    {
        int reads = 0;
        for (const QByteArray& request : TarvoOnLine(sub::Talkback))
            reads += request.size() >= 8 && TarvoProtocol::GetId(reinterpret_cast<const quint8*>(request.constData()) + 4) == id;
        return reads;
    }

    // Sets up an upgrade's feedback so that the version read after the upload, which begins
    // with the line `reading`, runs at a pace at which the machine's own speed adds little
    // to its virtual seconds: what a test measures of the read is the program's doing. (The
    // upload keeps the tests' usual pace; the test puts the scale back.)
    static std::function<void(UpgradeFeedback&)> ReadAtPace(const QString& reading)
    {
        return [reading](UpgradeFeedback& feedback) { feedback.paceAt = {reading, 0.25}; };
    }

    // The device view's table of `device`: value by label.
    static QMap<QString, QString> TableRows(Device& device)
    {
        QStandardItemModel model;
        device.BuildParameterTable(&model);
        QMap<QString, QString> rows;
        for (int row = 0; row < model.rowCount(); ++row)
            rows.insert(model.data(model.index(row, 0)).toString(), model.data(model.index(row, 1)).toString());
        return rows;
    }

    RecordingFeedback feedback;
    QList<Device*> found;  // owned
};

} // namespace

// An empty line: the discovery resets the lamps, lets them settle, asks the whole id
// space three times (six sends each) and is done before RDM discovery begins.
TEST_F(TarvoEndToEnd, AnEmptyLineIsResetThenProbedThreeTimes)
{
    Boot(QString());
    auto recorder = std::make_shared<LineRecorder>();
    Line().Attach(recorder);
    RunDiscoveryCommand();

    const QStringList texts = feedback.Texts();
    const qsizetype start = texts.indexOf("Tarvo Discovery: Starting..");
    ASSERT_GE(start, 0);
    EXPECT_EQ(texts.mid(start, 5), QStringList({"Tarvo Discovery: Starting..", " Tarvo Discovery: Resetting Tarvo devices",
                                                " Tarvo Discovery: Searching range 0x0 - 0xffffffff",
                                                " Tarvo Discovery: Finished!", "RDM Discovery: Starting.."}));
    EXPECT_TRUE(found.isEmpty());

    const QList<LineRecorder::Heard> tarvo = recorder->Tarvo();
    ASSERT_EQ(tarvo.size(), 80 + 18);
    using sim::tarvowire::Code;
    const quint32 codes[] = {Code("CLRA"), Code("CLRB"), Code("CLRC"), Code("CLRE")};
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(tarvo[i].packet, sim::tarvowire::Encode(sub::CommandWord, codes[i % 4])) << i;
    for (int i = 80; i < tarvo.size(); ++i)
        EXPECT_EQ(tarvo[i].packet.toHex(' '), "26 05 00 00 00 00 00 00 17 3d") << i;
    EXPECT_GE(tarvo[80].atMs - tarvo[79].atMs, 1101) << "the lamps settle before the search";
}

// One lamp at the top of the id space: 32 halvings upwards, found at its single id and
// extinguished once; every lower half on the way back is probed and found empty.
TEST_F(TarvoEndToEnd, ALampAtTheTopIsFoundByHalvingUpwards)
{
    Boot(Lamp(0xFFFF'FFFFu));
    RunDiscoveryCommand();
    EXPECT_EQ(TarvoOnLine(sub::Probe).size(), 633);
    EXPECT_EQ(TarvoOnLine(sub::Extinguish).size(), 1);
    EXPECT_EQ(feedback.TextsStartingWith(" Tarvo Discovery: Device found"),
              QStringList{" Tarvo Discovery: Device found 0xffffffff"});
    ASSERT_EQ(found.size(), 1);
    auto* lamp = qobject_cast<TarvoDevice*>(found[0]);
    ASSERT_TRUE(lamp);
    EXPECT_EQ(lamp->GetUniqueId(), 0xFFFF'FFFFull);
    EXPECT_EQ(lamp->thread(), QThread::currentThread()) << "handed to the thread that made the command";
}

TEST_F(TarvoEndToEnd, LampsAreFoundHighestFirst)
{
    Boot(Lamp(0x10) + ", " + Lamp(0x8000'0000u) + ", " + Lamp(0xFFFF'FFFFu));
    RunDiscoveryCommand();
    EXPECT_EQ(feedback.TextsStartingWith(" Tarvo Discovery: Device found"),
              QStringList({" Tarvo Discovery: Device found 0xffffffff", " Tarvo Discovery: Device found 0x80000000",
                           " Tarvo Discovery: Device found 0x10"}));
    EXPECT_EQ(Uids(found), (QList<quint64>{0x10, 0x8000'0000u, 0xFFFF'FFFFu}));  // RDM discovery reverses the list
}

// A lamp that never goes quiet answers every probe beneath it: the search stops with its
// error line once 64 single ids below it have answered for nothing; the lamps above it
// are found, and the discovery goes on to RDM.
TEST_F(TarvoEndToEnd, ALampThatNeverGoesQuietEndsTheSearch)
{
    Boot(Lamp(0x1000, R"("faults": { "neverExtinguishes": true })") + ", " + Lamp(0x2000) + ", " + Lamp(0xF000'0000u));
    RunDiscoveryCommand();
    EXPECT_EQ(Uids(found), (QList<quint64>{0x2000, 0xF000'0000u}));  // RDM discovery hands the list back reversed
    EXPECT_EQ(feedback.TextsStartingWith(" Tarvo Discovery: Device would not extinquish").first(),
              " Tarvo Discovery: Device would not extinquish 0x1000");
    EXPECT_EQ(feedback.Texts(FeedbackError),
              QStringList{" Tarvo Discovery: The line keeps answering where no device can be found; search stopped."});
    EXPECT_TRUE(feedback.Texts().contains(" Tarvo Discovery: Finished!"));
    EXPECT_TRUE(feedback.Texts().contains("RDM Discovery: Finished!"));
    // The ids below it that answered for it are no lamps of their own.
    EXPECT_EQ(feedback.Texts().mid(feedback.lines.size() - 2),
              (QStringList{"Given up on 0x1000 (it would not go quiet for the lamps' search; left out)",
                           "Fixture Discovery: 2 fixtures found; given up on 1 (the log names each and why)"}));
}

// What a lamp reports reaches its device and the device's table; a reply that does not
// end on a record boundary keeps the records before it; faulty talkback replies are
// warned about and leave the values as they were.
TEST_F(TarvoEndToEnd, ALampsRecordsReachItsTable)
{
    Boot(Lamp(kLamp, R"("deviceType": 3, "parameters": "01 00 2A",
                        "information": "08 01 23 04 08 00 03 02 FF FF FF FB 13 00 0C 00 00 00")")
         + ", " + Lamp(0x100, R"("parameters": "01 00 2A 0D 05 00 07")"));
    ASSERT_TRUE(RunRegistryDiscovery());
    auto* lamp = qobject_cast<TarvoDevice*>(DeviceManager::Instance()->FindDevice(kLamp));
    ASSERT_TRUE(lamp);
    const QMap<QString, QString> rows = TableRows(*lamp);
    EXPECT_EQ(rows.value("Model"), "TS-700 Spot");
    EXPECT_EQ(rows.value("Address"), "42");
    EXPECT_EQ(rows.value("Software Version"), "v334");
    EXPECT_EQ(rows.value("Build Status"), "Release");
    EXPECT_EQ(rows.value("Head1 Temp"), "-5 C");
    EXPECT_EQ(rows.value("Box Fan #1 Speed"), "12 r/s");
    EXPECT_EQ(lamp->GetModelName(), "TS-700 Spot");

    auto* stray = qobject_cast<TarvoDevice*>(DeviceManager::Instance()->FindDevice(0x100));
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->GetDmxAddress(), 42);
    EXPECT_EQ(stray->GetMode(), 5);
}

TEST_F(TarvoEndToEnd, FaultyTalkbackRepliesAreWarnedAbout)
{
    const char* faults[] = {"wrongKind", "wrongParameter", "badChecksum", "badLength"};
    QStringList lamps;
    for (int i = 0; i < 4; ++i)
        lamps.append(Lamp(0x100 + quint32(i), QStringLiteral(R"("parameters": "01 00 2A", "faults": { "talkback": "%1" })")
                                                  .arg(QLatin1String(faults[i]))));
    Boot(lamps.join(", "));
    RunDiscoveryCommand();
    ASSERT_EQ(found.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QString id = QString::number(0x100 + i, 16);
        EXPECT_TRUE(feedback.Texts().contains(" Tarvo Talkback: Warning: No reply from 0x" + id)) << faults[i];
        EXPECT_TRUE(feedback.Texts().contains(" Tarvo Discovery: Warning: Failed getting all params for 0x" + id))
            << faults[i];
        EXPECT_EQ(found[i]->GetDmxAddress(), 0) << faults[i];
    }
}

// A BREVANT's motion board and graphics engine answer the lamps' search like lamps; once
// RDM discovery knows the fixture they are that fixture again, and the lamp alone stays a
// lamp.
TEST_F(TarvoEndToEnd, AFamilyFixturesBoardsAreNoLampsOfTheirOwn)
{
    Boot(QStringLiteral(R"({ "kind": "brevant", "uid": "7ff0:00000101", "graphicsEngineId": %1 }, )").arg(0x00ABCDEF)
         + Lamp(kLamp));
    RunDiscoveryCommand();
    EXPECT_EQ(feedback.TextsStartingWith(" Tarvo Discovery: Device found"),
              QStringList({" Tarvo Discovery: Device found 0xc0ffee", " Tarvo Discovery: Device found 0xabcdef",
                           " Tarvo Discovery: Device found 0x101"}));
    ASSERT_EQ(found.size(), 2);
    EXPECT_TRUE(qobject_cast<BrevantRDM*>(found[0]));
    EXPECT_EQ(found[0]->GetUniqueId(), 0x7FF0'0000'0101ull);
    EXPECT_TRUE(qobject_cast<TarvoDevice*>(found[1]));
    EXPECT_EQ(found[1]->GetUniqueId(), kLamp);
    // Talkback reads a lamp's values; the boards have none to give and are not asked.
    EXPECT_EQ(TalkbacksTo(0x101), 0);
    EXPECT_EQ(TalkbacksTo(0x00ABCDEF), 0);
    EXPECT_EQ(TalkbacksTo(kLamp), 2);
}

// The demo rig behaves: its discovery ends without one warning, nor a line that reads like
// one, and its closing line counts what it found.
TEST_F(TarvoEndToEnd, TheDemoRigsDiscoveryEndsWithoutAWarning)
{
    BootDemoRig();
    RunDiscoveryCommand();
    ASSERT_EQ(found.size(), 6);
    QStringList warnings;
    for (const RecordingFeedback::Line& line : feedback.lines)
        if (line.status != FeedbackNormal || line.text.contains("Warning", Qt::CaseInsensitive))
            warnings.append(line.text);
    EXPECT_EQ(warnings, QStringList()) << warnings.join('\n').toStdString();
    EXPECT_EQ(feedback.Texts().last(), "Fixture Discovery: 6 fixtures found");
    EXPECT_EQ(feedback.results, QList<FeedbackResult>{FeedbackSuccess});
}

// A lamp that answers RDM too, under the same device id, is one fixture: an RDM fixture
// that can take the lamp's firmware.
TEST_F(TarvoEndToEnd, ALampAnsweringRdmTooBecomesOneUpgradableRdmFixture)
{
    Boot(Lamp(kLamp, R"("deviceType": 28, "rdm": { "uid": "4142:00c0ffee", "model": "Mini Spot" })"));
    ASSERT_TRUE(RunRegistryDiscovery());
    const QList<Device*> devices = DeviceManager::Instance()->Devices();
    ASSERT_EQ(devices.size(), 1);
    auto* fixture = qobject_cast<RDMDevice*>(devices[0]);
    ASSERT_TRUE(fixture);
    EXPECT_EQ(fixture->GetUniqueId(), 0x4142'00C0'FFEEull);
    EXPECT_EQ(fixture->GetModelName(), "Mini Spot");
    EXPECT_TRUE(fixture->IsUpgradable());
    EXPECT_EQ(fixture->GetModelIndex(), kSkippingRow);
    EXPECT_EQ(fixture->GetFirmwarePacketCount(), kModelTable[kSkippingRow].packetCount);
    EXPECT_EQ(fixture->GetFirmwareFileFilter(), "tvm330*.bin");
}

// The whole upgrade of a discovered lamp: resets, erase, every packet confirmed, the
// checksum verified. The file fills 511 packets and one byte of the last.
TEST_F(TarvoEndToEnd, ALampIsUpgradedFromAFileThatEndsInItsLastPacket)
{
    Boot(Lamp(kLamp, QStringLiteral(R"("deviceType": 0, %1)").arg(kVersion100)));
    ASSERT_TRUE(RunRegistryDiscovery());
    Device* lamp = DeviceManager::Instance()->FindDevice(kLamp);
    ASSERT_TRUE(lamp);
    const QByteArray file = Image(511 * 256 + 1);
    QByteArray flash = file + QByteArray(255, '\0');
    Upgrade({lamp}, WriteFile("tvs150-3.0.bin", file));

    EXPECT_EQ(TarvoOnLine(sub::Reset).size(), 204);
    EXPECT_GE(TarvoOnLine(sub::Erase).size(), 1);
    const QList<QByteArray> packets = TarvoOnLine(sub::FirmwarePacket);
    ASSERT_EQ(packets.size(), 512);
    for (int p = 0; p < 512; ++p)
        ASSERT_EQ(packets[p], sim::tarvowire::Encode(sub::FirmwarePacket, quint32(p), flash.mid(p * 256, 256))) << p;
    EXPECT_EQ(RigLamp(0)->Flash(), flash);

    const QString checksum = QString::number(sim::tarvowire::Checksum(flash), 16);
    const QStringList texts = upgrade.Texts();
    EXPECT_TRUE(texts.contains(" Verify checksum value of 0x" + checksum + " in 1 device(s)"));
    EXPECT_TRUE(texts.contains(" Device 0xc0ffee verified"));
    EXPECT_TRUE(texts.contains(" 1 device(s) out of 1 verified."));
    EXPECT_TRUE(upgrade.Texts(FeedbackError).isEmpty()) << upgrade.Texts(FeedbackError).join('\n').toStdString();
    EXPECT_EQ(upgrade.ends, QStringList({"FinishedFirmwareUpgrade", "Finished(1)"}));
}

// The demo rig's TM-330 takes the image that `make run` stages for its model, restarts into
// it, and is read again: it shows the version that image carries ("2.1.0", reported as
// v210) at once, with no new discovery; the next discovery keeps the device and the
// version. The demo rig's other lamp was not chosen and is not asked.
TEST_F(TarvoEndToEnd, TheDemoRigsLampShowsItsNewVersionAfterAnUpgrade)
{
    constexpr quint32 kDemoTs150 = 0x10203040;
    constexpr quint32 kDemoTm330 = 0x10203041;
    BootDemoRig();
    ASSERT_TRUE(RunRegistryDiscovery());
    Device* lamp = DeviceManager::Instance()->FindDevice(kDemoTm330);
    ASSERT_TRUE(lamp);
    ASSERT_EQ(lamp->GetModelName(), "TM-330 Mini Spot");
    ASSERT_EQ(TableRows(*lamp).value("Software Version"), "v192");
    const int otherLampsReads = TalkbacksTo(kDemoTs150);

    const QString staged = QStringLiteral(VELMORA_RUN_FIRMWARE_DIR "/") + lamp_firmware::FileName(kSkippingRow);
    ASSERT_TRUE(QFile::exists(staged)) << staged.toStdString();
    Upgrade({lamp}, staged);
    const QStringList texts = upgrade.Texts();
    EXPECT_TRUE(texts.contains(" 1 device(s) out of 1 verified.")) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.contains(" Reading software version of 1 upgraded device(s)"));
    EXPECT_EQ(texts.last(), " Device 0x10203041 reports software version v210");
    EXPECT_EQ(upgrade.ends, QStringList({"FinishedFirmwareUpgrade", "Finished(1)"}));
    EXPECT_EQ(lamp->GetSoftwareVersion().toStdString(), "v210") << "without a new discovery";
    EXPECT_EQ(TableRows(*lamp).value("Software Version").toStdString(), "v210");
    EXPECT_EQ(TableRows(*lamp).value("Build Status").toStdString(), "Beta") << "the rig's build status stays";
    EXPECT_EQ(TalkbacksTo(kDemoTs150), otherLampsReads);

    ASSERT_TRUE(RunRegistryDiscovery());
    EXPECT_EQ(DeviceManager::Instance()->FindDevice(kDemoTm330), lamp) << "the view's device stays";
    EXPECT_EQ(lamp->GetSoftwareVersion().toStdString(), "v210");
}

// After the upload, every lamp that verified the image is read again once it has
// restarted into it, however long that takes within the wait. One whose new image never
// starts gets a warning and keeps what it showed until a discovery reads it; one whose
// image failed its check is not read, keeps what it showed, and fails the upgrade.
TEST_F(TarvoEndToEnd, VerifiedLampsAreReadAgainOnceTheyRunTheirNewImage)
{
    const platform::ScopedTimeScale restore(platform::Clock::Scale());
    constexpr quint32 kSlow = kLamp, kNeverStarts = kLamp + 1, kBadFlash = kLamp + 2;
    const QString v192 = QString::fromLatin1(kVersion192);
    Boot(Lamp(kSlow, v192 + R"(, "restartMs": 8000)") + ", "
         + Lamp(kNeverStarts, v192 + R"(, "faults": { "newImageNeverStarts": true })") + ", "
         + Lamp(kBadFlash, v192 + R"(, "faults": { "flippedFlashByte": 1000 })"));
    const QList<Device*> lamps = DiscoveredLamps({kSlow, kNeverStarts, kBadFlash});
    ASSERT_EQ(lamps.size(), 3);
    for (const Device* lamp : lamps)
        ASSERT_EQ(lamp->GetSoftwareVersion(), "v192");
    const int badFlashReads = TalkbacksTo(kBadFlash);
    const int neverStartsReads = TalkbacksTo(kNeverStarts);

    // The slow lamp runs its new image two seconds before the wait is over.
    Upgrade(lamps, WriteFile("tvs150-2.1.0.bin", lamp_firmware::Image(kSmallRow)),
            ReadAtPace(" Reading software version of 2 upgraded device(s)"));
    EXPECT_TRUE(upgrade.Texts().contains(" 2 device(s) out of 3 verified."));
    EXPECT_TRUE(upgrade.Texts().contains(" Reading software version of 2 upgraded device(s)"));
    EXPECT_TRUE(upgrade.Texts().contains(" Device 0xc0ffee reports software version v210"));
    EXPECT_EQ(upgrade.Texts(FeedbackError), QStringList{" Error: Device 0xc0fff0 checksum failed"});
    EXPECT_EQ(upgrade.Texts(FeedbackWarning),
              QStringList{" Warning: Device 0xc0ffef did not report its software version within 10 seconds; the next "
                          "discovery reads it"});
    EXPECT_EQ(upgrade.ends, QStringList({"FinishedFirmwareUpgrade", "Finished(2)"})) << "one image failed its check";

    const struct
    {
        quint32 id;
        const char* version;
        const char* buildStatus;
    } shown[] = {{kSlow, "v210", "Beta"}, {kNeverStarts, "v192", "Beta"}, {kBadFlash, "v192", "Beta"}};
    for (const auto& lamp : shown) {
        Device* device = DeviceManager::Instance()->FindDevice(lamp.id);
        ASSERT_TRUE(device) << lamp.id;
        EXPECT_EQ(TableRows(*device).value("Software Version").toStdString(), lamp.version) << lamp.id;
        EXPECT_EQ(TableRows(*device).value("Build Status").toStdString(), lamp.buildStatus) << lamp.id;
    }
    EXPECT_EQ(TalkbacksTo(kBadFlash), badFlashReads) << "a lamp whose image failed is not read";
    EXPECT_GE(TalkbacksTo(kNeverStarts) - neverStartsReads, 2) << "asked again until the time was up";
}

// Nothing in the lamps' protocol makes a lamp leave its loader after the checksum check:
// one that stays there until it is power-cycled has taken the image, and the upgrade is a
// success. It cannot say which version it runs yet, so it keeps showing the one it had,
// with a warning, until a discovery after the power cycle reads the new one.
TEST_F(TarvoEndToEnd, ALampThatStaysInItsLoaderAfterItsCheckIsUpgraded)
{
    Boot(Lamp(kLamp, QStringLiteral(R"(%1, "faults": { "staysInLoaderAfterCheck": true })").arg(kVersion192)));
    const QList<Device*> lamps = DiscoveredLamps({kLamp});
    ASSERT_EQ(lamps.size(), 1);
    Device* lamp = lamps.first();
    ASSERT_EQ(lamp->GetSoftwareVersion(), "v192");

    const QByteArray image = lamp_firmware::Image(kSmallRow);
    Upgrade({lamp}, WriteFile("tvs150-2.1.0.bin", image));
    EXPECT_EQ(RigLamp(0)->Flash(), image);
    EXPECT_TRUE(upgrade.Texts().contains(" 1 device(s) out of 1 verified."));
    EXPECT_TRUE(upgrade.Texts(FeedbackError).isEmpty()) << upgrade.Texts(FeedbackError).join('\n').toStdString();
    EXPECT_EQ(upgrade.Texts(FeedbackWarning),
              QStringList{" Warning: Device 0xc0ffee did not report its software version within 10 seconds; the next "
                          "discovery reads it"});
    EXPECT_EQ(upgrade.ends, QStringList({"FinishedFirmwareUpgrade", "Finished(1)"}));
    EXPECT_EQ(TableRows(*lamp).value("Software Version").toStdString(), "v192");

    RigLamp(0)->PowerCycle();
    ASSERT_TRUE(RunRegistryDiscovery());
    EXPECT_EQ(DeviceManager::Instance()->FindDevice(kLamp), lamp);
    EXPECT_EQ(TableRows(*lamp).value("Software Version").toStdString(), "v210");
}

// Stands on the line beside the lamps and answers nothing. For every talkback to one of its
// lamps it takes the half second a widget may wait before it reports that none came: what
// a silent lamp costs on such a line.
class SlowSilence : public sim::LineFixture
{
public:
    explicit SlowSilence(const QList<quint32>& lamps) : lamps_(lamps) {}
    QByteArray OnRequest(const QByteArray& packet) override
    {
        if (packet.size() >= 8 && quint8(packet[0]) == sim::tarvowire::kCommand && quint8(packet[1]) == sub::Talkback
            && lamps_.contains(TarvoProtocol::GetId(reinterpret_cast<const quint8*>(packet.constData()) + 4)))
            platform::Clock::SleepMs(kSilentTalkbackMs);
        return QByteArray();
    }
    static constexpr qint64 kSilentTalkbackMs = 500;

private:
    const QList<quint32> lamps_;
};

// Lamps that stay in their loader after the check never report their version. However
// many there are, the read waits for them once, all together: it ends at most one ask
// after the wait, with a warning for each. Every lamp holds the image, the upgrade is a
// success, and each shows the version it had until a discovery reads the new one.
TEST_F(TarvoEndToEnd, TheVersionReadWaitsOnceForAllLamps)
{
    const platform::ScopedTimeScale restore(platform::Clock::Scale());
    const QList<quint32> ids = LampIds(6);
    Boot(LampsWith(ids, QStringLiteral(R"(%1, "faults": { "staysInLoaderAfterCheck": true })").arg(kVersion192)));
    const QList<Device*> lamps = DiscoveredLamps(ids);
    ASSERT_EQ(lamps.size(), ids.size());
    Line().Attach(std::make_shared<SlowSilence>(ids));

    const QByteArray image = lamp_firmware::Image(kSmallRow);
    const QString reading = QStringLiteral(" Reading software version of 6 upgraded device(s)");
    Upgrade(lamps, WriteFile("tvs150-2.1.0.bin", image), ReadAtPace(reading));
    EXPECT_TRUE(upgrade.Texts().contains(" 6 device(s) out of 6 verified."));
    const QStringList unreported = upgrade.Texts().filter("did not report its software version");
    ASSERT_EQ(unreported.size(), 6) << upgrade.Texts().join('\n').toStdString();
    EXPECT_EQ(upgrade.Texts(FeedbackWarning), unreported);
    EXPECT_TRUE(upgrade.Texts(FeedbackError).isEmpty()) << upgrade.Texts(FeedbackError).join('\n').toStdString();
    const qint64 read = upgrade.TimeOf(unreported.first()) - upgrade.TimeOf(reading);
    EXPECT_LE(read, LampVersionReader::kWaitMs + 1500) << read << " ms";
    EXPECT_EQ(upgrade.ends, QStringList({"FinishedFirmwareUpgrade", "Finished(1)"}));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_GE(TalkbacksTo(ids[i]), 1) << "every lamp is asked";
        EXPECT_EQ(RigLamp(std::size_t(i))->Flash(), image);
        EXPECT_EQ(TableRows(*lamps[i]).value("Software Version").toStdString(), "v192");
    }
}

// A cancel while the read waits for a lamp that restarts slowly ends the read within a
// second, and the lamp is asked nothing more: it holds the image, the upgrade is a
// success, and the lamp shows the version it had until a discovery reads the new one.
TEST_F(TarvoEndToEnd, ACancelEndsTheVersionReadWithinASecond)
{
    const double testScale = platform::Clock::Scale();
    const platform::ScopedTimeScale restore(testScale);
    Boot(Lamp(kLamp, QStringLiteral(R"(%1, "restartMs": 8000)").arg(kVersion192)));
    const QList<Device*> lamps = DiscoveredLamps({kLamp});
    ASSERT_EQ(lamps.size(), 1);
    Line().Attach(std::make_shared<SlowSilence>(QList<quint32>{kLamp}));

    const QByteArray image = lamp_firmware::Image(kSmallRow);
    const QString reading = QStringLiteral(" Reading software version of 1 upgraded device(s)");
    Upgrade(lamps, WriteFile("tvs150-2.1.0.bin", image), [&](UpgradeFeedback& feedback) {
        ReadAtPace(reading)(feedback);
        feedback.cancelAt = {reading, 3000};
    });
    const QString cancelled =
        " Warning: Reading software versions cancelled; the next discovery reads the 1 device(s) not read";
    ASSERT_TRUE(upgrade.Texts().contains(cancelled)) << upgrade.Texts().join('\n').toStdString();
    const qint64 stopped = upgrade.TimeOf(cancelled) - upgrade.CancelledAtMs();
    EXPECT_LE(stopped, 1000) << stopped << " ms";
    EXPECT_EQ(upgrade.ends, QStringList({"FinishedFirmwareUpgrade", "Finished(1)"})) << "the image is in and checked";
    EXPECT_EQ(RigLamp(0)->Flash(), image);
    EXPECT_EQ(TableRows(*lamps[0]).value("Software Version").toStdString(), "v192") << "not read after the cancel";

    platform::Clock::SetScale(testScale);
    ASSERT_TRUE(RunRegistryDiscovery());
    EXPECT_EQ(TableRows(*lamps[0]).value("Software Version").toStdString(), "v210");
}

// A model with the blank rule leaves the all-0xFF packets out; they count in the checksum
// all the same, and the erased flash holds them.
TEST_F(TarvoEndToEnd, BlankPacketsAreLeftOutWhereTheModelAllowsIt)
{
    Boot(Lamp(kLamp, QStringLiteral(R"("deviceType": 28, %1)").arg(kVersion100)));
    const QByteArray file = Image(512 * 256, {3, 511});
    Upgrade(Lamps({kLamp}, kSkippingRow), WriteFile("tvm330-3.0.bin", file));

    EXPECT_TRUE(upgrade.Texts().contains(" Processing packet 3 of 512 - Skipping packet"));
    EXPECT_EQ(TarvoOnLine(sub::FirmwarePacket).size(), 510);
    EXPECT_EQ(RigLamp(0)->Flash(), file);
    EXPECT_TRUE(upgrade.Texts().contains(" Verify checksum value of 0x" + QString::number(sim::tarvowire::Checksum(file), 16)
                                         + " in 1 device(s)"));
    EXPECT_EQ(upgrade.results, QList<FeedbackResult>{FeedbackSuccess});
}

// Every lamp that has not confirmed a packet is asked in every round, so thirty lamps all
// keep up.
TEST_F(TarvoEndToEnd, ThirtyLampsAreUpgradedTogether)
{
    // Each round of erase polls asks thirty lamps; at the tests' usual scale a loaded
    // machine's round can outlast the minute (virtual) the lamps are given to erase. This
    // scale makes the minute 600 real milliseconds, ten times what such a round takes.
    const platform::ScopedTimeScale roomier(0.01);
    const QList<quint32> ids = LampIds(30);
    Boot(LampsWith(ids, kVersion100));
    const QByteArray file = Image(512 * 256);
    Upgrade(Lamps(ids, kSmallRow), WriteFile("tvs150-3.0.bin", file));
    EXPECT_TRUE(upgrade.Texts().contains(" 30 device(s) out of 30 verified."));
    EXPECT_TRUE(upgrade.Texts(FeedbackError).isEmpty()) << upgrade.Texts(FeedbackError).join('\n').toStdString();
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_EQ(RigLamp(i)->Flash(), file) << i;
}

TEST_F(TarvoEndToEnd, ALampThatLosesAPacketLeavesTheUpload)
{
    Boot(Lamp(kLamp, R"("faults": { "unconfirmedPacket": 5 })") + ", " + Lamp(kLamp + 1, kVersion100) + ", "
         + Lamp(kLamp + 2, kVersion100));
    const QByteArray file = Image(512 * 256);
    Upgrade(Lamps({kLamp, kLamp + 1, kLamp + 2}, kSmallRow), WriteFile("tvs150-3.0.bin", file));
    EXPECT_EQ(upgrade.Texts(FeedbackError), QStringList{" Error: Device 0xc0ffee lost., 2 devices left in upload"});
    EXPECT_TRUE(upgrade.Texts().contains(" 2 device(s) out of 2 verified."));
    EXPECT_EQ(RigLamp(1)->Flash(), file);
    EXPECT_EQ(RigLamp(2)->Flash(), file);
    EXPECT_EQ(upgrade.results, QList<FeedbackResult>{FeedbackFailure}) << "one lamp chosen was not upgraded";
}

// An upload that cannot be made whole touches no lamp: a file one byte short of the
// last packet, a model without a packet count.
TEST_F(TarvoEndToEnd, AnUploadThatCannotBeMadeSendsNoReset)
{
    Boot(Lamp(kLamp));
    Upgrade(Lamps({kLamp}, kSmallRow), WriteFile("short.bin", Image(511 * 256)));
    EXPECT_EQ(upgrade.Texts(), QStringList{" Error: Failed to sending upload packets"});
    EXPECT_EQ(upgrade.ends, QStringList({"FinishedFirmwareUpgrade", "Finished(2)"}));

    Upgrade(Lamps({kLamp}, 40), WriteFile("whole.bin", Image(512 * 256)));
    EXPECT_EQ(upgrade.Texts(), QStringList{" Error: Failed to sending upload packets"});
    EXPECT_EQ(upgrade.results, QList<FeedbackResult>{FeedbackFailure});
    EXPECT_TRUE(TarvoOnLine(sub::Reset).isEmpty());
}

// A lamp whose erase never ends is waited for 60 seconds of the clock, then given up.
TEST_F(TarvoEndToEnd, AnEraseThatNeverEndsFailsTheUpgradeAfterAMinute)
{
    Boot(Lamp(kLamp, R"("faults": { "eraseNever": true })"));
    const qint64 start = platform::Clock::NowMs();
    Upgrade(Lamps({kLamp}, kSmallRow), WriteFile("tvs150-3.0.bin", Image(512 * 256)));
    EXPECT_GE(platform::Clock::NowMs() - start, TarvoProtocol::kEraseLimitMs);
    EXPECT_EQ(upgrade.Texts(FeedbackError), QStringList({" Error: Device 0xc0ffee lost., 0 devices left in upload",
                                                         " Error: No fixtures ready for code!"}));
    EXPECT_TRUE(TarvoOnLine(sub::FirmwarePacket).isEmpty());
    EXPECT_EQ(upgrade.ends, QStringList({"FinishedFirmwareUpgrade", "Finished(2)"}));
}

// A lamp still erasing when the others are ready is named as lost, and the upgrade of the
// others does not pass for the upgrade of all.
TEST_F(TarvoEndToEnd, ALampLeftErasingIsNamedAndFailsTheUpgrade)
{
    Boot(Lamp(kLamp, R"("faults": { "eraseNever": true })") + ", " + Lamp(kLamp + 1, kVersion100));
    const QByteArray file = Image(512 * 256);
    Upgrade(Lamps({kLamp, kLamp + 1}, kSmallRow), WriteFile("tvs150-3.0.bin", file));
    EXPECT_EQ(upgrade.Texts(FeedbackError), QStringList{" Error: Device 0xc0ffee lost., 1 devices left in upload"});
    EXPECT_TRUE(upgrade.Texts().contains(" 1 device(s) out of 1 verified."));
    EXPECT_EQ(RigLamp(1)->Flash(), file);
    EXPECT_EQ(upgrade.ends, QStringList({"FinishedFirmwareUpgrade", "Finished(2)"}));
}

// A lamp that takes every packet but never answers the checksum check is named, and the
// upgrade of the other does not pass for the upgrade of both: the other holds the image
// and shows its new version, the silent one what it showed before.
TEST_F(TarvoEndToEnd, ALampThatNeverAnswersTheCheckIsNamedAndFailsTheUpgrade)
{
    Boot(Lamp(kLamp, QStringLiteral(R"(%1, "faults": { "silentVerify": true })").arg(kVersion192)) + ", "
         + Lamp(kLamp + 1, kVersion192));
    const QList<Device*> lamps = DiscoveredLamps({kLamp, kLamp + 1});
    ASSERT_EQ(lamps.size(), 2);
    const QByteArray image = lamp_firmware::Image(kSmallRow);
    Upgrade(lamps, WriteFile("tvs150-2.1.0.bin", image));
    EXPECT_EQ(upgrade.Texts(FeedbackError), QStringList{" Error: Device 0xc0ffee did not answer the checksum check"});
    EXPECT_TRUE(upgrade.Texts().contains(" 1 device(s) out of 2 verified."));
    EXPECT_EQ(upgrade.ends, QStringList({"FinishedFirmwareUpgrade", "Finished(2)"}));
    EXPECT_EQ(RigLamp(1)->Flash(), image);
    EXPECT_EQ(TableRows(*lamps[0]).value("Software Version").toStdString(), "v192");
    EXPECT_EQ(TableRows(*lamps[1]).value("Software Version").toStdString(), "v210");
}

TEST_F(TarvoEndToEnd, AFlashThatDoesNotHoldTheImageFailsTheUpgrade)
{
    Boot(Lamp(kLamp, R"("faults": { "flippedFlashByte": 1000 })"));
    Upgrade(Lamps({kLamp}, kSmallRow), WriteFile("tvs150-3.0.bin", Image(512 * 256)));
    EXPECT_EQ(upgrade.Texts(FeedbackError), QStringList{" Error: Device 0xc0ffee checksum failed"});
    EXPECT_TRUE(upgrade.Texts().contains(" 0 device(s) out of 1 verified."));
    EXPECT_EQ(upgrade.ends, QStringList({"FinishedFirmwareUpgrade", "Finished(2)"}));
}
