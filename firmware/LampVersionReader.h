#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include <optional>

class IFeedback;
class TarvoProtocol;

// What a lamp reports as the firmware it runs: information record 8.
struct LampVersion
{
    QString text;  // "v%1"
    quint8 buildStatus = 0;
};

// Reads the software version of lamps that have just verified a new image, with the
// request the discovery reads it with (TarvoProtocol::GetAllInfo), so that the version
// they now run is known without a new discovery.
//
// A lamp restarts into its new image after the verification and does not answer until it
// runs it: each lamp is asked again every kPollMs until it reports its version, and a last
// time once kRestartLimitMs have passed since the first ask. The asks that go unanswered
// write nothing; each lamp's outcome is one line.
//
// Command thread only (the protocol's exchanges block it).
class LampVersionReader
{
public:
    explicit LampVersionReader(TarvoProtocol* protocol);

    // Asks every lamp of `uids` (unique ids) for its version. Writes
    // " Reading software version of %1 upgraded device(s)", then for each lamp either
    // " Device 0x<id> reports software version v<version>" or, once the time is up,
    // " Error: Device 0x<id> did not report its software version within <n> seconds"
    // (status 2); progress counts the lamps read. Answers the versions read, by unique id:
    // a lamp that did not report one has no entry.
    QMap<quint64, LampVersion> Read(const QList<quint64>& uids, IFeedback* feedback);

    // How long a lamp may take to restart into its new image and answer.
    static constexpr qint64 kRestartLimitMs = 10000;
    // The pause between two rounds of asks.
    static constexpr int kPollMs = 500;

private:
    // One ask; nothing when the lamp did not answer or reported no version.
    std::optional<LampVersion> ReadOnce(quint64 uid);

    TarvoProtocol* protocol_;
};
