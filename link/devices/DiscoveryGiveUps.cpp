/*
 * Keeps a per-thread stack of give-up lists: each object pushes itself on construction and pops on
 * destruction, and Note adds to the innermost one.
 */
#include "link/devices/DiscoveryGiveUps.h"

#include <algorithm>

namespace {

thread_local DiscoveryGiveUps* current = nullptr;

} // namespace

DiscoveryGiveUps::DiscoveryGiveUps() : previous_(current)
{
    current = this;
}

DiscoveryGiveUps::~DiscoveryGiveUps()
{
    current = previous_;
}

void DiscoveryGiveUps::Note(quint64 uid, const QString& why)
{
    if (!current)
        return;
    QList<Fixture>& fixtures = current->fixtures_;
    auto it = std::find_if(fixtures.begin(), fixtures.end(), [uid](const Fixture& fixture) { return fixture.uid == uid; });
    if (it == fixtures.end()) {
        fixtures.append({uid, {why}});
        return;
    }
    // A repeated reason is dropped, so each fixture's reasons stay distinct, in the order first
    // noted.
    if (!it->reasons.contains(why))
        it->reasons.append(why);
}
