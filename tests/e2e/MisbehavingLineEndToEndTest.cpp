// A discovery through the device registry on a line where some fixtures misbehave beside
// well-behaved ones, on the real path (the command thread, the widget transport, qex_usb,
// the simulated widget, line and responders), as the program runs it at start-up: the
// lamps' search first, then RDM. What each discovery costs is measured as line time - the
// wire time of its exchanges as the simulated line's timing model counts them, plus the
// pauses the program makes itself - so that neither the machine's speed nor the time scale
// enters the comparison.
#include "link/commands/Command.h"
#include "link/commands/CommManager.h"
#include "link/devices/DeviceManager.h"
#include "link/devices/RDMDevice.h"
#include "link/rdm/RdmFixtureWatch.h"
#include "platform/system/Clock.h"
#include "sim/line/DmxLine.h"
#include "tests/e2e/FirmwareRig.h"
#include "tests/link/DiscoveryTestSupport.h"
#include "tests/link/PollUntil.h"
#include "tests/link/RecordingFeedback.h"

#include <QSignalSpy>

#include <algorithm>
#include <atomic>

namespace {

constexpr int kHealthy = 12;

quint64 HealthyUid(int i)
{
    return 0x4142'0000'0000ull + quint64(i + 1) * 0x0F0F'0F0Full;
}

QString UidText(quint64 uid)
{
    return QStringLiteral("%1:%2").arg(uid >> 32, 4, 16, QLatin1Char('0')).arg(quint32(uid), 8, 16, QLatin1Char('0'));
}

QString Healthy(int i)
{
    return QStringLiteral(R"({ "kind": "rdm-responder", "uid": "%1", "model": "Beam %2", "label": "Truss %2",
                               "startAddress": %3 })")
        .arg(UidText(HealthyUid(i)))
        .arg(i + 1)
        .arg(1 + 16 * i);
}

struct Misbehaviour
{
    const char* name;
    quint64 uid;
    const char* faults;
    const char* givenUp;  // asked nothing more, with a line that says so and why; null: not
    const char* model;    // as registered: what it said before it stopped, or the default
};

const char* const kInARow = "it did not answer 3 requests in a row";
const char* const kWaiting = "it kept the discovery waiting for 60 seconds";

const Misbehaviour kMisbehaving[] = {
    {"silent after three exchanges", 0x5A5A'0000'1111ull, R"([{"kind": "silence", "after": 3, "times": -1}])",
     "it used up the retries of one request", "Odd"},
    {"NACK to everything", 0x5A5A'1000'2222ull, R"([{"kind": "nack", "reason": 2, "times": -1}])", nullptr,
     "Unknown"},
    {"bad checksums", 0x5A5A'2000'3333ull, R"([{"kind": "badChecksum", "times": -1}])", kInARow, "Unknown"},
    {"busy for ever", 0x5A5A'3000'4444ull, R"([{"kind": "busy", "times": -1}])", kWaiting, "Unknown"},
    {"ACK_TIMER 65535 for ever", 0x5A5A'4000'5555ull, R"([{"kind": "ackTimer", "delay": 65535, "times": -1}])",
     kWaiting, "Unknown"},
    {"answers another controller", 0x5A5A'5000'6666ull, R"([{"kind": "wrongDestination", "times": -1}])", kInARow,
     "Unknown"},
    {"malformed NACK", 0x5A5A'6000'7777ull, R"([{"kind": "nackBadLength", "times": -1}])", kInARow, "Unknown"},
    {"answers as another sub-device", 0x5A5A'7000'8888ull, R"([{"kind": "otherSubDevice", "times": -1}])", kInARow,
     "Unknown"},
};

QString Misbehaving(const Misbehaviour& m)
{
    return QStringLiteral(R"({ "kind": "rdm-responder", "uid": "%1", "model": "Odd", "faults": %2 })")
        .arg(UidText(m.uid), QLatin1String(m.faults));
}

// The feedback of one discovery command, chained to it: every line, the line time from
// its first line to its Finished, and how much of it the search took (up to the first
// fixture's queries), all taken on the command thread.
class LineTimeMeter : public RecordingFeedback
{
public:
    explicit LineTimeMeter(const sim::DmxLine& line) : line_(line) {}

    void AddString(QString text, FeedbackStatus status) override
    {
        if (sleptAtStartMs_ < 0) {
            sleptAtStartMs_ = platform::Clock::SleptMs();
            wireAtStartUs_ = line_.WireMicroseconds();
        }
        if (searchedMs < 0 && text.startsWith(QLatin1String("------ Querying device information")))
            searchedMs = SoFarMs();
        RecordingFeedback::AddString(text, status);
    }
    void Finished(FeedbackResult result) override
    {
        lineMs = SoFarMs();
        RecordingFeedback::Finished(result);
    }

    std::atomic<qint64> lineMs{-1};
    std::atomic<qint64> searchedMs{-1};

private:
    qint64 SoFarMs() const
    {
        return platform::Clock::SleptMs() - sleptAtStartMs_ + (line_.WireMicroseconds() - wireAtStartUs_) / 1000;
    }

    const sim::DmxLine& line_;
    qint64 sleptAtStartMs_ = -1;
    qint64 wireAtStartUs_ = 0;
};

class MisbehavingLineEndToEnd : public FirmwareRigTest
{
protected:
    // One discovery queued through the registry, as the program queues it, measured by
    // `meter`; true when it completed with success.
    bool TimedRegistryDiscovery(LineTimeMeter& meter)
    {
        QObject hook;
        QObject::connect(&Manager(), &CommManager::CommandQueued, &hook, [&](QUuid id) {
            if (Command* command = Manager().FindCommand(id))
                command->SetChainedFeedback(&meter);
        });
        QSignalSpy completed(DeviceManager::Instance(), &DeviceManager::DiscoveryCompleted);
        DeviceManager::Instance()->Discover();
        return PollUntil([&] { return completed.size() == 1; }, 60000) && completed[0][0].toBool()
            && meter.lineMs >= 0;
    }

    void Attach(const QList<std::shared_ptr<sim::RdmResponder>>& fixtures)
    {
        for (const auto& fixture : fixtures)
            Line().Attach(fixture);
    }
    void Detach(const QList<std::shared_ptr<sim::RdmResponder>>& fixtures)
    {
        for (const auto& fixture : fixtures)
            Line().Detach(fixture);
    }
};

} // namespace

// Eight fixtures that misbehave each their own way beside twelve that behave. Every
// well-behaved fixture is registered with its values, and the discovery takes at most four
// times the line time of the same discovery without the misbehaving ones: each of those is
// asked nothing more once it has stopped answering, and the two that ask to be waited for
// (busy, ACK_TIMER) cost about a minute each. Every one that answered the search is
// registered with what was read of it, the defaults ("Unknown") where it said nothing, so
// that a person sees it; the log names each given up on with why, a line each, and the
// closing line counts them. On their own, the misbehaving fixtures are through in a few
// minutes of line time.
TEST_F(MisbehavingLineEndToEnd, MisbehavingFixturesDoNotKeepTheOthersOutOfSight)
{
    QStringList rig;
    for (int i = 0; i < kHealthy; ++i)
        rig.append(Healthy(i));
    for (const Misbehaviour& m : kMisbehaving)
        rig.append(Misbehaving(m));
    Boot(rig.join(", "));
    QList<std::shared_ptr<sim::RdmResponder>> healthy, misbehaving;
    for (int i = 0; i < kHealthy; ++i)
        healthy.append(RigResponder(std::size_t(i)));
    for (std::size_t i = 0; i < std::size(kMisbehaving); ++i)
        misbehaving.append(RigResponder(std::size_t(kHealthy) + i));

    LineTimeMeter everything(Line());
    ASSERT_TRUE(TimedRegistryDiscovery(everything));
    DeviceManager* registry = DeviceManager::Instance();
    for (int i = 0; i < kHealthy; ++i) {
        SCOPED_TRACE(i);
        auto* fixture = qobject_cast<RDMDevice*>(registry->FindDevice(HealthyUid(i)));
        ASSERT_TRUE(fixture);
        EXPECT_EQ(fixture->GetModelName(), QStringLiteral("Beam %1").arg(i + 1));
        EXPECT_EQ(fixture->GetDeviceLabel(), QStringLiteral("Truss %1").arg(i + 1));
        EXPECT_EQ(fixture->GetDmxAddress(), 1 + 16 * i);
    }
    const QString askedNothingMore = QStringLiteral(" is asked nothing more in this discovery: ");
    QStringList namedAtTheEnd;
    for (const Misbehaviour& m : kMisbehaving) {
        SCOPED_TRACE(m.name);
        const Device* fixture = registry->FindDevice(m.uid);
        ASSERT_TRUE(fixture) << "it answered the search: it is listed";
        EXPECT_EQ(fixture->GetModelName(), m.model);
        const QString device = QStringLiteral(" Warning: Device 0x%1").arg(m.uid, 0, 16);
        int lines = 0;
        for (const RecordingFeedback::Line& line : everything.lines)
            lines += line.text.startsWith(device + askedNothingMore) && line.status == FeedbackWarning;
        EXPECT_EQ(lines, m.givenUp ? 1 : 0);
        if (m.givenUp) {
            namedAtTheEnd.append(QStringLiteral("Given up on 0x%1 (%2; shown with what it had answered)")
                                     .arg(QString::number(m.uid, 16), QLatin1String(m.givenUp)));
        }
    }
    const qsizetype oddOnes = std::size(kMisbehaving);
    EXPECT_EQ(registry->Devices().size(), kHealthy + oddOnes);
    // The log ends naming each fixture given up on with why, a line each, in the order they
    // were asked (from the lowest UID up); the last line, the tile's, counts them.
    namedAtTheEnd.append(QStringLiteral("Fixture Discovery: %1 fixtures found; given up on %2 (the log names each and why)")
                             .arg(kHealthy + oddOnes)
                             .arg(namedAtTheEnd.size()));
    ASSERT_GE(everything.lines.size(), namedAtTheEnd.size());
    EXPECT_EQ(everything.Texts().mid(everything.lines.size() - namedAtTheEnd.size()), namedAtTheEnd);
    EXPECT_EQ(everything.lines.last().status, FeedbackWarning);

    Detach(misbehaving);
    LineTimeMeter healthyOnly(Line());
    ASSERT_TRUE(TimedRegistryDiscovery(healthyOnly));
    EXPECT_EQ(registry->Devices().size(), kHealthy);
    EXPECT_LE(everything.lineMs, 4 * healthyOnly.lineMs)
        << "with the misbehaving fixtures " << everything.lineMs << " ms, without " << healthyOnly.lineMs << " ms";

    Detach(healthy);
    Attach(misbehaving);
    LineTimeMeter misbehavingOnly(Line());
    ASSERT_TRUE(TimedRegistryDiscovery(misbehavingOnly));
    // Each is listed, also the one that fell silent before and is silent from its first
    // question now: as "Unknown", under its UID.
    EXPECT_EQ(registry->Devices().size(), oddOnes);
    EXPECT_EQ(registry->FindDevice(kMisbehaving[0].uid)->GetModelName(), "Unknown");
    // Once found, two of them keep the line waiting a minute each, and the others are
    // given up on after a few exchanges.
    const qint64 afterSearch = misbehavingOnly.lineMs - misbehavingOnly.searchedMs;
    EXPECT_LE(afterSearch, 2 * RdmFixtureWatch::kPatienceMs + 30000) << afterSearch << " ms";
    EXPECT_LE(misbehavingOnly.lineMs, 4 * 60000) << misbehavingOnly.lineMs << " ms";
}
