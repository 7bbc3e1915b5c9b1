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
// Nothing obliges a lamp to run its new image at once: most restart into it after the
// verification and answer once it runs; some stay in their loader until they are
// power-cycled. The lamps are asked in turn, again every kPollMs, until each has reported
// or kWaitMs have passed since the first ask - one wait for all of them together, however
// many there are: no ask starts after it, except the first ask of a lamp. The asks that
// go unanswered write nothing; a lamp that has not reported by then gets a warning line.
// The read is the program's own addition to the upgrade and decides nothing about it.
//
// A cancel (IFeedback::IsCancelled, asked at least every kCancelCheckMs) ends the read
// within a second; the lamps not read yet are left as they were.
//
// Command thread only (the protocol's exchanges block it).
class LampVersionReader
{
public:
    explicit LampVersionReader(TarvoProtocol* protocol);

    // Asks every lamp of `uids` (unique ids) for its version. Writes
    // " Reading software version of %1 upgraded device(s)", then for each lamp either
    // " Device 0x<id> reports software version v<version>" or, once the wait is over,
    // " Warning: Device 0x<id> did not report its software version within <n> seconds; the
    // next discovery reads it" (status 1); after a cancel, one warning line instead of
    // those of the lamps left. Progress counts the lamps read. Answers the versions read,
    // by unique id: a lamp that did not report one has no entry.
    QMap<quint64, LampVersion> Read(const QList<quint64>& uids, IFeedback* feedback);

    // How long the lamps, all together, are given to report the version they now run.
    static constexpr qint64 kWaitMs = 10000;
    // The pause between two rounds of asks.
    static constexpr qint64 kPollMs = 500;
    // How often a cancel is looked for: each look pauses (Command::IsCancelled), and an
    // ask on a slow line takes half a second, so this keeps a cancel's answer within a
    // second without slowing the rounds down much.
    static constexpr qint64 kCancelCheckMs = 150;

private:
    // One ask; nothing when the lamp did not answer or reported no version.
    std::optional<LampVersion> ReadOnce(quint64 uid);

    TarvoProtocol* protocol_;
};
