#pragma once

#include <QList>
#include <QStringList>
#include <QtGlobal>

// The fixtures one discovery gave up on, each with why: a responder that never acknowledged
// its mute, one that stopped answering or kept the line waiting, a family fixture whose
// identity could not be read, a lamp that would not go quiet. The discovery command keeps
// one for the length of its run, bound to the command thread; the protocols note what they
// give up on with Note, and the command names each in its log before its closing line.
//
// Single-threaded: only the thread that made it uses it.
class DiscoveryGiveUps
{
public:
    struct Fixture
    {
        quint64 uid = 0;
        QStringList reasons;  // in the order noted
    };

    DiscoveryGiveUps();
    ~DiscoveryGiveUps();
    DiscoveryGiveUps(const DiscoveryGiveUps&) = delete;
    DiscoveryGiveUps& operator=(const DiscoveryGiveUps&) = delete;

    // Notes that the calling thread's discovery gave up on `uid` because `why` ("it did
    // not answer 3 requests in a row"); nothing when no discovery keeps a list there. A
    // reason noted twice for one fixture is kept once.
    static void Note(quint64 uid, const QString& why);

    // The fixtures noted, in the order first noted.
    const QList<Fixture>& Fixtures() const { return fixtures_; }

private:
    DiscoveryGiveUps* const previous_;
    QList<Fixture> fixtures_;
};
