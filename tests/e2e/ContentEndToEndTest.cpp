// The content of the LED-family fixtures on the real path: the content commands and the
// family protocol on the command thread, the widget transport, qex_usb, the simulated
// widget and line, and the simulated fixtures' content stores. Three Brevant fixtures
// (7ff0:00000101-103) and a plain RDM fixture (7ff0:00000301) are on the line.
#include "fixtures/QelProtocol.h"
#include "fixtures/QelRDM.h"
#include "fixtures/commands/QelContentCommands.h"
#include "fixtures/commands/QelContentDiscoveryCommand.h"
#include "fixtures/commands/QelContentDownloadCommand.h"
#include "fixtures/commands/QelContentUploadCommands.h"
#include "fixtures/commands/QelFolderCommands.h"
#include "fixtures/commands/QelSetMosavraIdCommand.h"
#include "link/rdm/RdmDefs.h"
#include "sim/fixtures/QelFixture.h"
#include "tests/content/MemoryFolders.h"
#include "tests/e2e/WidgetRig.h"
#include "tests/fixtures/FamilyTestSupport.h"
#include "tests/link/PollUntil.h"
#include "tests/link/RdmTestPackets.h"
#include "tests/link/RecordingFeedback.h"

#include <QMutex>
#include <QSignalSpy>

using rdmtest::Bytes;
using sim::QelContentFault;
using sim::ResponderFault;

namespace {

namespace qelpid = sim::qelpid;

// The 64-bit UIDs of the three simulated Brevant fixtures and of the plain RDM responder, in
// kRig's order.
constexpr quint64 k101 = 0x7FF0'0000'0101ull;
constexpr quint64 k102 = 0x7FF0'0000'0102ull;
constexpr quint64 k103 = 0x7FF0'0000'0103ull;
constexpr quint64 k301 = 0x7FF0'0000'0301ull;

const char* const kRig = R"({ "widgets": [ { "kind": "programmed", "version": [1, 2], "fixtures": [
    { "kind": "brevant", "uid": "7ff0:00000101" },
    { "kind": "brevant", "uid": "7ff0:00000102" },
    { "kind": "brevant", "uid": "7ff0:00000103" },
    { "kind": "rdm-responder", "uid": "7ff0:00000301" } ] } ] })";

// Builds a host-side device object for one rig UID, with the UID split into its low and high
// halves.
template <class Device>
std::unique_ptr<Device> MakeDevice(quint64 uid)
{
    auto device = std::make_unique<Device>();
    device->SetUniqueId(rdm::UidLow(uid), rdm::UidHigh(uid));
    return device;
}

// Items for an upload command.
template <class... Images>
QelContentUploadBase::Items ItemsOf(std::unique_ptr<Images>... images)
{
    QelContentUploadBase::Items items;
    (items.push_back(std::move(images)), ...);
    return items;
}

class ContentEndToEnd : public WidgetRigTest
{
protected:
    void SetUp() override
    {
        WidgetRigTest::SetUp();
        BootRig(kRig);
    }

    sim::QelFixture& Sim(quint64 uid)
    {
        // Any UID other than k101 and k102, k301 included, gives index 2, which is the 103
        // simulator, so only the Brevant UIDs should be passed.
        const std::size_t index = uid == k101 ? 0 : uid == k102 ? 1 : 2;
        return *std::dynamic_pointer_cast<sim::QelFixture>(RigResponder(index));
    }

    void AddSimFolder(quint64 uid, int number, const QByteArray& name)
    {
        // Naming a folder in the simulated store creates its entry if it is missing.
        Sim(uid).ModifyContent([&](sim::QelContent& content) { content.folders[number].name = name; });
    }

    // Runs `work` with the first family's protocol on the command thread.
    void OnCommandThread(const std::function<void(QelProtocol&)>& work)
    {
        // The protocol is looked up through fixture101, but the work may address other devices, as
        // the FPGA test does.
        QelProtocol* protocol = QelProtocol::Instance(fixture101.get());
        ASSERT_TRUE(RunOnCommandThread([&] { work(*protocol); }));
    }

    // The device objects are built before SetUp boots the rig and are destroyed with the test
    // object after TearDown.
    std::unique_ptr<BrevantRDM> fixture101 = MakeDevice<BrevantRDM>(k101);
    std::unique_ptr<BrevantRDM> fixture102 = MakeDevice<BrevantRDM>(k102);
    std::unique_ptr<BrevantRDM> fixture103 = MakeDevice<BrevantRDM>(k103);
    std::unique_ptr<RDMDevice> plain301 = MakeDevice<RDMDevice>(k301);
    // Feedback shared by a whole test: when several commands chain to it, their results pile up,
    // as the round trip's three successes show.
    RecordingFeedback feedback;

};

// Flattens an image into its Brevant record, the exact bytes the fixture should store. One frame
// gives 928 bytes, ten give 2,152 and 54 give 8,136, which is 792 plus 136 per frame.
QByteArray Record(const BrevantImage& image)
{
    BrevantRDMImage record;
    EXPECT_TRUE(image.ToRDMImage(record));
    return record.Flatten();
}

// ---- uploads ---------------------------------------------------------------------------

// A one-frame image is 928 bytes: four packets of 226 and one of 24, each broadcast, each
// but the last followed by a readiness query; a 54-frame image fills its last packet whole.
TEST_F(ContentEndToEnd, AnUploadGoesOutInBroadcastPacketsWithAQueryAfterEachButTheLast)
{
    AddSimFolder(k101, 45, "Shows");
    BrevantContentUploadCommand command;
    command.SetChainedFeedback(&feedback);
    command.SetTarget(fixture101.get(), 45, ItemsOf(MakeTestImage<BrevantImage>(1, "Dot", 0x01020304, 3)));
    // From here on LineRequests and ExchangePids see only this command's traffic.
    MarkLine();
    ASSERT_TRUE(RunCommand(command));

    const QList<LineRequest> packets = LineRequests(qelpid::BulkDataUpload);
    ASSERT_EQ(packets.size(), 5);
    // The fourth byte counts packets from 00; the fifth is 01 on the first packet, 02 in between
    // and 04 on the last.
    const QStringList headers = {"2D 03 00 00 01", "2D 03 00 01 02", "2D 03 00 02 02", "2D 03 00 03 02", "2D 03 00 04 04"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(packets[i].destination, rdm::BroadcastUid);
        EXPECT_EQ(packets[i].commandClass, rdm::SetCommand);
        EXPECT_EQ(rdmtest::ToHex(packets[i].data.left(5)), headers[i]);
        // 231 bytes is the 5-byte header plus 226 of data. The last packet carries what is left of
        // 928 after 4 × 226 = 904, which is 24 bytes.
        EXPECT_EQ(packets[i].data.size(), i < 4 ? 231 : 29);
    }
    // Erase, the query before the stream, the stream with its queries, the query after.
    EXPECT_EQ(ExchangePids(), (QList<quint16>{qelpid::EraseFile, qelpid::BulkDataReady, qelpid::BulkDataUpload, qelpid::BulkDataReady, qelpid::BulkDataUpload, qelpid::BulkDataReady, qelpid::BulkDataUpload, qelpid::BulkDataReady, qelpid::BulkDataUpload,
                                      qelpid::BulkDataReady, qelpid::BulkDataUpload, qelpid::BulkDataReady}));
    EXPECT_TRUE(feedback.Texts().contains(" Content uploaded!"));
    EXPECT_EQ(feedback.results, QList<FeedbackResult>{FeedbackSuccess});

    BrevantContentUploadCommand big;
    big.SetTarget(fixture101.get(), 45, ItemsOf(MakeTestImage<BrevantImage>(54, "Long", 0x05060708, 3)));
    MarkLine();
    ASSERT_TRUE(RunCommand(big));
    const QList<LineRequest> bigPackets = LineRequests(qelpid::BulkDataUpload);
    // 8,136 / 226 is exactly 36, so no short packet remains.
    ASSERT_EQ(bigPackets.size(), 36);  // 8,136 bytes
    // Index 0x23 is the 36th packet: it is full but still flagged 04.
    EXPECT_EQ(rdmtest::ToHex(bigPackets.last().data.left(5)), "2D 03 00 23 04");
    EXPECT_EQ(bigPackets.last().data.size(), 5 + 226);
    EXPECT_EQ(Sim(k101).Content().folders[45].files[3].record.size(), 8136);
}

// A folder is made, an image goes up into it, the listing shows it and the download brings
// the very record back; the other fixtures heard the broadcast but took nothing.
TEST_F(ContentEndToEnd, AFolderAndAnImageGoUpAndComeBackWhole)
{
    QelAddFolderCommand add;
    add.SetChainedFeedback(&feedback);
    // On an empty store this creates folder 45; argument 1 of the finished signal is the success
    // flag.
    add.SetTarget(fixture101.get(), FolderInfo(45, "Shows"));
    QSignalSpy added(&add, &QelAddFolderCommand::FinishedAddFolder);
    ASSERT_TRUE(RunCommand(add));
    ASSERT_EQ(added.size(), 1);
    EXPECT_TRUE(added[0][1].toBool());
    EXPECT_EQ(Sim(k101).Content().folders[45].name, "Shows");

    std::unique_ptr<BrevantImage> sunset = MakeTestImage<BrevantImage>(10, "Sunset", 0x11223344, 3);
    const QByteArray flattened = Record(*sunset);
    // 2,152 = 792 + 10 × 136, which needs ten packets on the wire.
    ASSERT_EQ(flattened.size(), 2152);
    BrevantContentUploadCommand upload;
    upload.SetChainedFeedback(&feedback);
    upload.SetTarget(fixture101.get(), 45, ItemsOf(std::move(sunset)));
    QSignalSpy uploaded(&upload, &QelContentUploadBase::FinishedContentUpload);
    ASSERT_TRUE(RunCommand(upload));
    ASSERT_EQ(uploaded.size(), 1);
    // Argument 1 is the file number the image went to, and argument 2 is whether the upload
    // succeeded.
    EXPECT_EQ(uploaded[0][1].value<unsigned short>(), 3);
    EXPECT_TRUE(uploaded[0][2].toBool());
    EXPECT_EQ(Sim(k101).Content().folders[45].files[3].record, flattened);
    // Fixtures 102 and 103 heard the broadcast packets, yet their stores stay empty.
    EXPECT_TRUE(Sim(k102).Content().folders.empty());
    EXPECT_TRUE(Sim(k103).Content().folders.empty());
    // The item waits for its receiver; once taken it is gone from the command.
    std::unique_ptr<Content> item = upload.TakeItem(3);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetName(), "Sunset");
    EXPECT_FALSE(upload.TakeItem(3));

    QelContentDiscoveryCommand discovery;
    discovery.SetTarget(fixture101.get(), 45);
    ASSERT_TRUE(RunCommand(discovery));
    ASSERT_EQ(discovery.GetFiles().size(), 1);
    EXPECT_EQ(discovery.GetFiles()[0], FileInfo(45, 3, 0x11223344, "Sunset"));

    BrevantContentDownloadCommand download;
    download.SetChainedFeedback(&feedback);
    // The item taken above selects what to fetch, and its record comes back under file 3.
    download.SetTarget(fixture101.get(), 45, {item.get()});
    QSignalSpy downloaded(&download, &QelContentDownloadCommand::FinishedContentDownload);
    ASSERT_TRUE(RunCommand(download));
    ASSERT_EQ(downloaded.size(), 1);
    EXPECT_TRUE(downloaded[0][2].toBool());
    // TakeDownloaded hands the record over once; a second call for the same file yields nothing.
    std::unique_ptr<QelRDMImage> record = download.TakeDownloaded(3);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Flatten(), flattened);
    EXPECT_FALSE(download.TakeDownloaded(3));
    EXPECT_TRUE(feedback.Texts().contains(" Sucessfuly imported image for folder 45, file 3"));
    // Three successes, because the add, the upload and the download all report to the one shared
    // feedback.
    EXPECT_EQ(feedback.results, (QList<FeedbackResult>{FeedbackSuccess, FeedbackSuccess, FeedbackSuccess}));
}

// A fixture may ask for ten retries in one stream; the eleventh drops it, and with it the
// upload. A fixture that says mid-stream it waits for a first packet is dropped at once.
TEST_F(ContentEndToEnd, RetriesAreCountedAndAFixtureThatLostTheStreamIsDropped)
{
    AddSimFolder(k101, 45, "Shows");
    struct Case
    {
        QelContentFault fault;
        QString line;
        bool uploaded;
    };
    // Each case injects readiness replies on fixture 101; After(1) lets the first reply through,
    // so the fault starts once the stream is under way.
    const QList<Case> cases = {
        {QelContentFault::ReadyState(3).After(1).Times(11),
         " Error: Too many retries for device 0x7ff000000101. Removing device", false},
        {QelContentFault::ReadyState(3).After(1).Times(10), " Received 10 retries from device 0x7ff000000101", true},
        {QelContentFault::ReadyState(1).After(3),
         " Received BR_FIRST(0x1) for device 0x7ff000000101. Removing device", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        Sim(k101).InjectContentFault(c.fault);
        RecordingFeedback lines;
        BrevantContentUploadCommand command;
        command.SetChainedFeedback(&lines);
        command.SetTarget(fixture101.get(), 45, ItemsOf(MakeTestImage<BrevantImage>(54, "Long", 7, 3)));
        QSignalSpy finished(&command, &QelContentUploadBase::FinishedContentUpload);
        ASSERT_TRUE(RunCommand(command));
        EXPECT_TRUE(lines.Texts().contains(c.line)) << lines.Texts().join('\n').toStdString();
        EXPECT_EQ(lines.Texts().contains(" Content uploaded!"), c.uploaded);
        // The eleven-retry line appears only in the case that fails on state 3; state 1 drops the
        // fixture without any retry count.
        EXPECT_EQ(lines.Texts().contains(" Received 11 retries from device 0x7ff000000101"), !c.uploaded && c.fault.value == 3);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0][2].toBool(), c.uploaded);
        EXPECT_EQ(lines.results, QList<FeedbackResult>{c.uploaded ? FeedbackSuccess : FeedbackFailure});
        // Clears the fault so that the next case starts clean; folder 45 stays in the store.
        Sim(k101).ClearContentFaults();
    }
}

// Before a stream the fixture gets twenty queries to become ready; a silent fixture is
// asked 101 times (each request sent five times by the engine) and then counts as aborted.
TEST_F(ContentEndToEnd, AFixtureThatIsNeverReadyOrSilentGetsNoStream)
{
    AddSimFolder(k101, 45, "Shows");
    // Calls UploadContent directly for file 3, so the counts below cover this one call; every call
    // here is expected to fail.
    auto upload = [&](RecordingFeedback& lines) {
        OnCommandThread([&](QelProtocol& protocol) {
            const std::unique_ptr<BrevantImage> image = MakeTestImage<BrevantImage>(1, "Dot", 1, 3);
            BrevantRDMImage record;
            image->ToRDMImage(record);
            EXPECT_FALSE(protocol.UploadContent(fixture101.get(), 45, 3, &record, &lines));
        });
    };

    // State 3 on every query: the fixture answers but never becomes ready.
    Sim(k101).InjectContentFault(QelContentFault::ReadyState(3).Always());
    MarkLine();
    RecordingFeedback busy;
    upload(busy);
    // The answered queries stop at kUploadReadyTries, and not one data packet is sent.
    EXPECT_EQ(LineExchanges(qelpid::BulkDataReady).size(), QelProtocol::kUploadReadyTries);
    EXPECT_TRUE(LineRequests(qelpid::BulkDataUpload).isEmpty());
    EXPECT_EQ(busy.Texts(FeedbackError), QStringList{" Device 0x7ff000000101 not ready."});
    Sim(k101).ClearContentFaults();

    // With no reply at all, the engine sends each readiness request kMaxAttempts times.
    Sim(k101).InjectFault(ResponderFault::Silence().ForPid(qelpid::BulkDataReady).Always());
    MarkLine();
    RecordingFeedback silent;
    upload(silent);
    EXPECT_EQ(LineRequests(qelpid::BulkDataReady).size(), QelProtocol::kMaxReadyRequests * RDMProtocol::kMaxAttempts);
    EXPECT_TRUE(LineRequests(qelpid::BulkDataUpload).isEmpty());
    // The silence adds the no-response error ahead of the not-ready error.
    EXPECT_EQ(silent.Texts(FeedbackError),
              (QStringList{" Failed - Device did not respond.", " Device 0x7ff000000101 not ready."}));
}

// One stream for three fixtures: the one that aborts is dropped and takes nothing, the
// others take the file, and every packet went out once.
TEST_F(ContentEndToEnd, AMultiUploadDropsTheFixtureThatAbortsAndKeepsTheOthers)
{
    for (quint64 uid : {k101, k102, k103})
        AddSimFolder(uid, 45, "Shows");
    // Fixture 102 answers its first two readiness queries with state 2 and its third with 5, the
    // ABORT that drops it.
    for (quint8 state : {2, 2, 5})
        Sim(k102).InjectContentFault(QelContentFault::ReadyState(state));
    BrevantContentMultiUploadCommand command;
    command.SetChainedFeedback(&feedback);
    std::unique_ptr<BrevantImage> image = MakeTestImage<BrevantImage>(10, "Sunset", 0x11223344, 3);
    const QByteArray flattened = Record(*image);
    // plain301 is not a Brevant, so it is left out of the device UIDs.
    command.SetTarget({fixture101.get(), fixture102.get(), fixture103.get(), plain301.get()}, 45, ItemsOf(std::move(image)));
    EXPECT_EQ(command.GetDeviceUids(), (QList<quint64>{k101, k102, k103}));
    QSignalSpy finished(&command, &QelContentUploadBase::FinishedContentUpload);
    MarkLine();
    ASSERT_TRUE(RunCommand(command));

    EXPECT_TRUE(feedback.Texts().contains(" Received ABORT(0x5) for device 0x7ff000000102. Removing device"));
    EXPECT_TRUE(feedback.Texts().contains(" 2 of 3 devices completed successfully."));
    ASSERT_EQ(finished.size(), 1);
    // The command still succeeds although one fixture of the three was dropped.
    EXPECT_TRUE(finished[0][2].toBool());
    // Only the fixtures that took file 3 are listed.
    EXPECT_EQ(command.CompletedFixtures(3), (QList<quint64>{k101, k103}));
    EXPECT_EQ(Sim(k101).Content().folders[45].files[3].record, flattened);
    EXPECT_EQ(Sim(k103).Content().folders[45].files[3].record, flattened);
    EXPECT_EQ(Sim(k102).Content().folders[45].files.count(3), 0u);
    // Ten packets for 2,152 bytes (9 × 226 = 2,034, with 118 bytes left), and none is repeated
    // after 102 is dropped.
    EXPECT_EQ(LineRequests(qelpid::BulkDataUpload).size(), 10);  // 2,152 bytes, each packet once
    EXPECT_EQ(feedback.results, QList<FeedbackResult>{FeedbackSuccess});
}

// A fixture that lost the last packet still says "receiving" afterwards: it did not take
// the file, and the upload must not say it did.
TEST_F(ContentEndToEnd, AFixtureThatLostTheLastPacketIsNotCompleted)
{
    for (quint64 uid : {k101, k103})
        AddSimFolder(uid, 45, "Shows");
    // After(9) lets nine packets through and drops the tenth, which is the last one of the
    // 2,152-byte record.
    Sim(k103).InjectContentFault(QelContentFault::DropPacket().After(9));
    BrevantContentMultiUploadCommand command;
    command.SetChainedFeedback(&feedback);
    command.SetTarget({fixture101.get(), fixture103.get()}, 45, ItemsOf(MakeTestImage<BrevantImage>(10, "Sunset", 1, 3)));
    ASSERT_TRUE(RunCommand(command));
    EXPECT_EQ(command.CompletedFixtures(3), QList<quint64>{k101});
    // The dropped last packet shows up as a failure line for 103 and not as a completion.
    EXPECT_TRUE(feedback.Texts().contains("Error! Device 0x7ff000000103 failed."));
    EXPECT_FALSE(feedback.Texts().contains(" Device 0x7ff000000103 completed succesfully."));
    EXPECT_TRUE(feedback.Texts().contains(" 1 of 2 devices completed successfully."));
    EXPECT_EQ(Sim(k103).Content().folders[45].files.count(3), 0u);
}

// FPGA images follow the content rule: the packet that holds the end is flagged last, also
// when it is full, and no query follows it. Nothing is sent for an empty image.
TEST_F(ContentEndToEnd, FpgaImagesEndOnAPacketFlaggedLast)
{
    struct Case
    {
        int length;
        QStringList headers;
        int lastData;
    };
    // 1,000 bytes gives four full packets and a last one of 96. 452 bytes gives two full packets,
    // the second flagged 04. 0 bytes gives no packets and a false result.
    const QList<Case> cases = {
        {1000, {"00 00 01", "00 01 02", "00 02 02", "00 03 02", "00 04 04"}, 96},
        {452, {"00 00 01", "00 01 04"}, 226},
        {0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        QByteArray image(c.length, Qt::Uninitialized);
        for (int i = 0; i < c.length; ++i)
            image[i] = char(i * 7);
        MarkLine();
        bool ok = false;
        // plain301 sits between the two Brevant devices, and UploadFPGA takes it out of this list,
        // as the last check shows.
        QList<Device*> devices = {fixture101.get(), plain301.get(), fixture102.get()};
        OnCommandThread([&](QelProtocol& protocol) {
            ok = protocol.UploadFPGA(devices, image.constData(), int(image.size()), &feedback);
        });
        const QList<LineRequest> packets = LineRequests(qelpid::FpgaBulkDataUpload);
        ASSERT_EQ(packets.size(), c.headers.size());
        for (int i = 0; i < packets.size(); ++i)
            EXPECT_EQ(rdmtest::ToHex(packets[i].data.left(3)), c.headers[i]);
        EXPECT_EQ(ok, c.length > 0);
        if (c.length == 0)
            continue;
        EXPECT_EQ(packets.last().data.size(), 3 + c.lastData);
        // One query per fixture before the stream, then after each packet but the last.
        EXPECT_EQ(LineExchanges(qelpid::FpgaBulkDataReady).size(), 2 + 2 * (packets.size() - 1));
        // The last request on the line is a data packet, so no readiness query follows it.
        EXPECT_EQ(LineRequests().last().pid, qelpid::FpgaBulkDataUpload);
        EXPECT_EQ(Sim(k101).Content().fpgaImage, image);
        EXPECT_EQ(Sim(k102).Content().fpgaImage, image);
        EXPECT_EQ(devices, (QList<Device*>{fixture101.get(), fixture102.get()}));
    }
}

// Items of another family are none of a Brevant upload's business.
TEST_F(ContentEndToEnd, ItemsOfTheOtherFamilyAreSkippedWithoutTraffic)
{
    BrevantContentUploadCommand command;
    command.SetChainedFeedback(&feedback);
    // A Cindral image in a Brevant upload: no traffic and no finished signal, yet the command
    // reports success and keeps no item.
    command.SetTarget(fixture101.get(), 45, ItemsOf(MakeTestImage<CindralImage>(2, "Other", 1, 3)));
    QSignalSpy finished(&command, &QelContentUploadBase::FinishedContentUpload);
    MarkLine();
    ASSERT_TRUE(RunCommand(command));
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(LineRequests().isEmpty());
    EXPECT_EQ(feedback.results, QList<FeedbackResult>{FeedbackSuccess});
    EXPECT_FALSE(command.TakeItem(3));
}

// ---- downloads -------------------------------------------------------------------------

// The request kinds: 1 for the first packet, 3 after each failed exchange (also before the
// first packet), 2 after each packet taken. A stale packet is not a failure: the one taken
// last again means the request for the next was lost (2); another one before the first
// means the fixture is still on an earlier download of the file (1). A packet of another
// file is never taken, whatever its number: it is asked for again like a stale one. The
// cases run in order on one fixture, whose download state carries over from case to case.
TEST_F(ContentEndToEnd, ADownloadAsksAgainAfterFailedExchangesButNotForEver)
{
    // Files 3 and 4 take their key from bytes 4 to 7 of their own record, the same bytes the
    // record's header carries.
    const QByteArray stored = sim::GenerateQelRecord(sim::QelFamily::Brevant, 0x0A0B0C0D, "Waves", 6, 2);  // 8 packets
    Sim(k101).ModifyContent([&](sim::QelContent& content) {
        content.folders[45].name = "Shows";
        content.folders[45].files[3] = {stored.mid(4, 4), "Waves", stored};
        // File 4 supplies the packets that the ForeignDownload cases answer with.
        const QByteArray other = sim::GenerateQelRecord(sim::QelFamily::Brevant, 0x01020304, "Rain", 6, 4);
        content.folders[45].files[4] = {other.mid(4, 4), "Rain", other};
    });
    const auto nacks = [&](int skip, int count) {
        Sim(k101).InjectFault(ResponderFault::Nack(0x810E).ForPid(qelpid::BulkDataDownload).After(skip).Times(count));
    };
    const auto silence = [&](int skip, int count) {
        Sim(k101).InjectFault(ResponderFault::Silence().ForPid(qelpid::BulkDataDownload).After(skip).Times(count));
    };
    struct Case
    {
        const char* name;
        std::function<void()> inject;
        bool ok;
        const char* kinds;
    };
    const QList<Case> cases = {
        {"six NACKs", [&] { nacks(0, 6); }, false, "1 3 3 3 3 3"},
        {"five NACKs before the first packet", [&] { nacks(0, 5); }, true, "1 3 3 3 3 3 2 2 2 2 2 2 2"},
        {"a short first reply", [&] { Sim(k101).InjectContentFault(QelContentFault::ShortDownload()); }, true,
         "1 3 2 2 2 2 2 2 2"},
        {"five NACKs after two packets", [&] { nacks(2, 5); }, true, "1 2 2 3 3 3 3 3 2 2 2 2 2 2"},
        {"a first request lost after an earlier download", [&] { silence(0, RDMProtocol::kMaxAttempts); }, true,
         "1 3 1 2 2 2 2 2 2 2"},
        {"a request lost mid-file, sent again by the engine", [&] { silence(1, 1); }, true, "1 2 2 2 2 2 2 2"},
        {"a short reply mid-file", [&] { Sim(k101).InjectContentFault(QelContentFault::ShortDownload().After(1)); }, true,
         "1 2 3 2 2 2 2 2 2"},
        {"a repeated packet", [&] { Sim(k101).InjectContentFault(QelContentFault::RepeatDownload().After(1)); }, true,
         "1 2 2 2 2 2 2 2 2"},
        {"another file's packet first", [&] { Sim(k101).InjectContentFault(QelContentFault::ForeignDownload(4)); }, true,
         "1 1 2 2 2 2 2 2 2"},
        {"another file's packet mid-file",
         [&] { Sim(k101).InjectContentFault(QelContentFault::ForeignDownload(4).After(2)); }, true,
         "1 2 2 3 2 2 2 2 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.inject();
        RecordingFeedback lines;
        BrevantRDMImage record;
        bool ok = false;
        MarkLine();
        OnCommandThread([&](QelProtocol& protocol) { ok = protocol.DownloadContent(fixture101.get(), 45, 3, &record, &lines); });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(lines.Texts().contains(" Error count exceeded getting content for folder 45"), !c.ok);
        if (c.ok) {
            EXPECT_EQ(record.Flatten(), stored);
            // The progress runs to the record's size, known from its header.
            EXPECT_EQ(lines.total, stored.size());
            EXPECT_EQ(lines.current, stored.size());
        }
        QStringList kinds;
        for (const LineRequest& request : LineExchanges(qelpid::BulkDataDownload))
            kinds.append(QString::number(quint8(request.data.at(2))));
        EXPECT_EQ(kinds.join(' ').toStdString(), c.kinds);
        // Both kinds of fault are cleared, but the simulator's download position carries over to
        // the next case.
        Sim(k101).ClearFaults();
        Sim(k101).ClearContentFaults();
    }
}

// ---- listings --------------------------------------------------------------------------

TEST_F(ContentEndToEnd, ListingsGoOnWhileMoreFollowButNotForEver)
{
    Sim(k101).ModifyContent([](sim::QelContent& content) {
        for (int number = 41; number < 82; ++number)
            content.folders[number].name = QByteArray("Folder ") + QByteArray::number(number);
    });
    QList<FolderInfo> folders;
    MarkLine();
    bool ok = false;
    OnCommandThread([&](QelProtocol& protocol) { ok = protocol.DiscoverFolders(fixture101.get(), 0, &folders, &feedback); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(LineExchanges(qelpid::FolderInfo).size(), 4);  // 13, 13, 13 and 2 records
    ASSERT_EQ(folders.size(), 41);
    for (int i = 0; i < 41; ++i)
        EXPECT_EQ(folders[i], FolderInfo(41 + i, QStringLiteral("Folder %1").arg(41 + i)));

    Sim(k101).InjectContentFault(QelContentFault::EndlessOverflow());
    MarkLine();
    OnCommandThread([&](QelProtocol& protocol) { ok = protocol.DiscoverFolders(fixture101.get(), 0, nullptr, &feedback); });
    EXPECT_FALSE(ok);
    // When the overflow never ends, the listing stops after kMaxOverflowRounds further rounds and
    // fails.
    EXPECT_EQ(LineExchanges(qelpid::FolderInfo).size(), RDMProtocol::kMaxOverflowRounds + 1);
    EXPECT_EQ(feedback.Texts(FeedbackError).last(), " Error received over 250 overflow responses");
    Sim(k101).ClearContentFaults();

    // A stray record of another folder is reported, not taken.
    Sim(k101).ModifyContent([](sim::QelContent& content) {
        // File 3 gets key bytes and a name but an empty record, which is enough for a listing.
        content.folders[45].files[3] = {Bytes("44 33 22 11"), "Sunset", QByteArray()};
    });
    // The simulator slips a record for folder 46, file 1, named Stray, into the listing of folder
    // 45.
    Sim(k101).InjectContentFault(QelContentFault::ForeignFileRecord(46));
    RecordingFeedback lines;
    QList<FileInfo> files;
    OnCommandThread([&](QelProtocol& protocol) { ok = protocol.DiscoverContent(fixture101.get(), 45, 0, &files, &lines); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(lines.Texts(), (QStringList{"Device 0x7ff000000101: Getting all content for folder 45",
                                         " Discovered folder=45, file=3, name=Sunset",
                                         " Discovered folder=46, file=1, name=Stray"}));
    // Only the folder-45 record goes into files; the stray one only shows up in feedback.
    EXPECT_EQ(files, QList<FileInfo>{FileInfo(45, 3, 0x11223344, "Sunset")});
}

// The key goes out high byte first and is read back low byte first.
TEST_F(ContentEndToEnd, AFileKeyComesBackWithItsBytesReversed)
{
    Sim(k101).ModifyContent([](sim::QelContent& content) {
        content.folders[45].files[3] = {Bytes("00 00 00 00"), "Old",
                                        sim::GenerateQelRecord(sim::QelFamily::Brevant, 0, "Old", 1)};
    });
    MarkLine();
    QList<FileInfo> files;
    OnCommandThread([&](QelProtocol& protocol) {
        EXPECT_TRUE(protocol.SetContentInfo(fixture101.get(), FileInfo(45, 3, 0x11223344, "Sunset"), &feedback));
        EXPECT_TRUE(protocol.DiscoverContent(fixture101.get(), 45, 0, &files, &feedback));
    });
    ASSERT_FALSE(LineRequests(qelpid::FileInfo).isEmpty());
    EXPECT_EQ(LineRequests(qelpid::FileInfo)[0].data, Bytes("2D 03 11 22 33 44 53 75 6E 73 65 74") + QByteArray(10, '\0'));
    ASSERT_EQ(files.size(), 1);
    // The key was sent as 11 22 33 44 for 0x11223344, and reading those bytes low byte first gives
    // 0x44332211.
    EXPECT_EQ(files[0].key, 0x44332211u);
    EXPECT_EQ(files[0].name, "Sunset");
    // The record's own header carries the same key and name.
    EXPECT_EQ(Sim(k101).Content().folders[45].files[3].record.mid(4, 10), Bytes("11 22 33 44") + "Sunset");
}

// ---- the Mosavra address -----------------------------------------------------------------

TEST_F(ContentEndToEnd, TheMosavraAddressIsSetLowByteFirstAndKeptByTheDevice)
{
    // Guards order, since the feedback and the signal slot may append to it from the command
    // thread.
    QMutex mutex;
    QStringList order;
    struct OrderFeedback : RecordingFeedback
    {
        QMutex* mutex;
        QStringList* order;
        // Appends after the base class has recorded the result, so order shows when the result
        // came relative to the signal.
        void Finished(FeedbackResult value) override
        {
            RecordingFeedback::Finished(value);
            QMutexLocker lock(mutex);
            order->append("Finished");
        }
    } lines;
    lines.mutex = &mutex;
    lines.order = &order;

    QelSetMosavraIdCommand command;
    command.SetChainedFeedback(&lines);
    // 300 is 0x012C, sent low byte first as 2C 01.
    command.SetTarget(fixture101.get(), 300);
    QObject::connect(&command, &QelSetMosavraIdCommand::FinishedQelSetMosavraId, &command,
                     [&] {
                         QMutexLocker lock(&mutex);
                         order.append("FinishedQelSetMosavraId");
                     },
                     Qt::DirectConnection);
    MarkLine();
    ASSERT_TRUE(RunCommand(command));
    // The UID appears in decimal: 0x7FF000000101 is 140,668,768,878,849.
    EXPECT_EQ(lines.Texts(), QStringList{"Set Mosavra Address for 140668768878849 to 300"});
    EXPECT_EQ(LineRequests(qelpid::MosavraAddress)[0].data, Bytes("2C 01"));
    EXPECT_EQ(order, (QStringList{"Finished", "FinishedQelSetMosavraId"}));
    EXPECT_EQ(lines.results, QList<FeedbackResult>{FeedbackSuccess});
    // The device's address is polled rather than read once, because it need not be set the moment
    // RunCommand returns.
    EXPECT_TRUE(PollUntil([&] { return fixture101->GetMosavraAddress() == 300; }));
    EXPECT_EQ(Sim(k101).FamilyState().mosavraAddress, 300);

    // The GET answers high byte first.
    auto reader = MakeDevice<BrevantRDM>(k101);
    OnCommandThread([&](QelProtocol& protocol) { EXPECT_TRUE(protocol.GetMosavraAddress(reader.get(), &feedback)); });
    EXPECT_EQ(reader->GetMosavraAddress(), 300);

    QelSetMosavraIdCommand plain;
    RecordingFeedback refused;
    plain.SetChainedFeedback(&refused);
    // An RDMDevice is not a Brevant, so the command refuses it without touching the line.
    plain.SetTarget(plain301.get(), 300);
    QSignalSpy finished(&plain, &QelSetMosavraIdCommand::FinishedQelSetMosavraId);
    MarkLine();
    ASSERT_TRUE(RunCommand(plain));
    EXPECT_EQ(refused.Texts(), QStringList{"Error: Set Mosavra Address failed for 0x7ff000000301! Invalid Device object."});
    EXPECT_EQ(refused.results, QList<FeedbackResult>{FeedbackFailure});
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0][1].toBool());
    EXPECT_TRUE(LineRequests().isEmpty());
}

// ---- erasing, renaming, moving -------------------------------------------------------------

TEST_F(ContentEndToEnd, NumbersTheWireCannotCarryAreRefusedBeforeSending)
{
    MarkLine();
    OnCommandThread([&](QelProtocol& protocol) {
        // Folder 0, file 0, file 256, move target folder 301 and folder number 256 are all
        // refused, and not one request goes out.
        EXPECT_FALSE(protocol.EraseContent(fixture101.get(), 0, 3, &feedback));
        EXPECT_FALSE(protocol.EraseContent(fixture101.get(), 45, 0, &feedback));
        EXPECT_FALSE(protocol.EraseContent(fixture101.get(), 45, 256, &feedback));
        EXPECT_FALSE(protocol.MoveContent(fixture101.get(), 45, 3, 301, 3, &feedback));
        EXPECT_FALSE(protocol.SetFolderInfo(fixture101.get(), 0, QString(), 256, "Shows", &feedback));
    });
    EXPECT_TRUE(LineRequests().isEmpty());
    // Only the first line is checked, the one for folder 0.
    EXPECT_EQ(feedback.Texts().first(), " Device 0x7ff000000101: Attempting to delete an invalid file 3 or folder 0");

    RecordingFeedback lines;
    // Folder 45 was never made on this store, so the erase goes out and comes back with a NACK.
    OnCommandThread([&](QelProtocol& protocol) { EXPECT_FALSE(protocol.EraseFolder(fixture101.get(), 45, &lines)); });
    EXPECT_EQ(lines.Texts(FeedbackError),
              QStringList{" Device 0x7ff000000101 Failed to Erase Folder: Nack Error (0x810d) Folder does not exist!"});
}

TEST_F(ContentEndToEnd, RenamesSendOnlyWhatChangedAndStopAtAFailedMove)
{
    Sim(k101).ModifyContent([](sim::QelContent& content) {
        content.folders[45].name = "Shows";
        content.folders[46].name = "Taken";
        for (int file : {3, 4})
            content.folders[45].files[file] = {Bytes("01 00 00 00"), "Dot",
                                               sim::GenerateQelRecord(sim::QelFamily::Brevant, 1, "Dot", 1)};
    });
    struct Case
    {
        const char* name;
        FileInfo former;
        FileInfo renamed;
        QList<quint16> pids;
        bool ok;
    };
    // The cases share one store and run in order: file 3 is renamed Spot, moves to 5, then fails
    // to move onto 4, which is occupied.
    const QList<Case> cases = {
        {"name only", FileInfo(45, 3, 1, "Dot"), FileInfo(45, 3, 1, "Spot"), {qelpid::FileInfo}, true},
        {"number only", FileInfo(45, 3, 1, "Spot"), FileInfo(45, 5, 1, "Spot"), {qelpid::MoveFile}, true},
        {"failed move", FileInfo(45, 5, 1, "Spot"), FileInfo(45, 4, 1, "Other"), {qelpid::MoveFile}, false},
        {"nothing", FileInfo(45, 5, 1, "Spot"), FileInfo(45, 5, 1, "Spot"), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelRenameContentCommand command;
        command.SetTarget(fixture101.get(), c.former, c.renamed);
        QSignalSpy finished(&command, &QelRenameContentCommand::FinishedContentRename);
        MarkLine();
        ASSERT_TRUE(RunCommand(command));
        EXPECT_EQ(ExchangePids(), c.pids);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0][1].toBool(), c.ok);
    }
    // File 5 kept the name Spot, so "Other" from the failed case never reached the store.
    EXPECT_EQ(Sim(k101).Content().folders[45].files[5].name, "Spot");

    // A folder whose move fails keeps its name: naming it would make a new folder.
    QelRenameFolderCommand folder;
    RecordingFeedback lines;
    folder.SetChainedFeedback(&lines);
    // Folder 46 is taken, so the move fails and no name request follows.
    folder.SetTarget(fixture101.get(), FolderInfo(45, "Shows"), FolderInfo(46, "Evening"));
    QSignalSpy renamed(&folder, &QelRenameFolderCommand::FinishedRenameFolder);
    MarkLine();
    ASSERT_TRUE(RunCommand(folder));
    EXPECT_EQ(ExchangePids(), QList<quint16>{qelpid::MoveFolder});
    ASSERT_EQ(renamed.size(), 1);
    EXPECT_FALSE(renamed[0][1].toBool());
    EXPECT_EQ(lines.results, QList<FeedbackResult>{FeedbackFailure});
    EXPECT_EQ(Sim(k101).Content().folders[46].name, "Taken");

    QelRenameFolderCommand both;
    both.SetTarget(fixture101.get(), FolderInfo(45, "Shows"), FolderInfo(47, "Evening"));
    MarkLine();
    ASSERT_TRUE(RunCommand(both));
    // With a free number, the move is followed by the name change, and folder 45 is gone
    // afterwards.
    EXPECT_EQ(ExchangePids(), (QList<quint16>{qelpid::MoveFolder, qelpid::FolderInfo}));
    EXPECT_EQ(Sim(k101).Content().folders[47].name, "Evening");
    EXPECT_EQ(Sim(k101).Content().folders.count(45), 0u);
}

TEST_F(ContentEndToEnd, ARemovalWithAFailedEraseFails)
{
    AddSimFolder(k101, 45, "Shows");
    // Only the second erase gets a NACK; After(1) lets the first one through.
    Sim(k101).InjectFault(ResponderFault::Nack(0x8107).ForPid(qelpid::EraseFile).After(1));
    QelRemoveContentCommand command;
    command.SetChainedFeedback(&feedback);
    command.SetTarget(fixture101.get(), {FileInfo(45, 1, 0, {}), FileInfo(45, 2, 0, {}), FileInfo(45, 3, 0, {})});
    QSignalSpy removed(&command, &QelRemoveContentCommand::FinishedContentRemove);
    ASSERT_TRUE(RunCommand(command));
    // One signal per file: argument 1 is the file number and argument 2 that file's result.
    ASSERT_EQ(removed.size(), 3);
    QList<bool> results;
    for (const QList<QVariant>& signal : removed)
        results.append(signal[2].toBool());
    EXPECT_EQ(results, (QList<bool>{true, false, true}));
    EXPECT_EQ(removed[1][1].toInt(), 2);
    // A single failed file among the three makes the whole command report failure.
    EXPECT_EQ(feedback.results, QList<FeedbackResult>{FeedbackFailure});
}

TEST_F(ContentEndToEnd, MovesAndFolderRemovalsReachTheStore)
{
    Sim(k101).ModifyContent([](sim::QelContent& content) {
        content.folders[45].name = "Shows";
        content.folders[46].name = "Later";
        content.folders[45].files[3] = {Bytes("01 00 00 00"), "Dot",
                                        sim::GenerateQelRecord(sim::QelFamily::Brevant, 1, "Dot", 1)};
    });
    // The item is placed in a folder numbered 45, so the move has a source folder.
    MemoryFolder folder(nullptr, "Shows", 45);
    std::unique_ptr<BrevantImage> item = MakeTestImage<BrevantImage>(1, "Dot", 1, 3);
    item->SetParent(&folder);
    QelMoveContentCommand move;
    RecordingFeedback lines;
    move.SetChainedFeedback(&lines);
    move.SetTarget(fixture101.get(), item.get(), 46, 3);
    item.reset();  // the command keeps numbers, not the item
    ASSERT_TRUE(RunCommand(move));
    EXPECT_EQ(lines.Texts().first(), "Move Dot to folder 46");
    // File 3 now sits in folder 46.
    EXPECT_EQ(Sim(k101).Content().folders[46].files.count(3), 1u);

    QelRemoveFolderCommand remove;
    remove.SetTarget(fixture101.get(), 46);
    QSignalSpy removed(&remove, &QelRemoveFolderCommand::FinishedRemoveFolder);
    ASSERT_TRUE(RunCommand(remove));
    EXPECT_TRUE(removed[0][1].toBool());
    // Folder 46 is removed from the store, with file 3 in it.
    EXPECT_EQ(Sim(k101).Content().folders.count(46), 0u);
}

} // namespace
