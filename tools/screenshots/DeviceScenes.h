#pragma once

#include <QPixmap>
#include <QString>

#include <functional>

class TaskItem;
class VelmoraMainWindow;

// The screenshot tool's pictures of the device rows and the task list. Each saves its
// pictures through `save` and answers false (after saying why on stderr) when one could
// not be taken.
using SaveScene = std::function<bool(const QString& name, const QPixmap& picture)>;

// The tile of the discovery that making `window` queued, kept in the task list past its
// end (a clean finish takes a tile away two seconds later) for TakeDiscoveryEnd; null when
// there is none. Call right after making the window.
TaskItem* KeepDiscoveryTile(VelmoraMainWindow& window);
// Once that discovery has ended: discovery-end.png (the window, the tile saying what the
// discovery found) and discovery-log.png (the end of the tile's log); then lets the tile go.
bool TakeDiscoveryEnd(VelmoraMainWindow& window, TaskItem* tile, const SaveScene& save);
// devices.png (the list of fixtures), device.png (a family fixture's parameters) and
// menu.png (its context menu), once the fixtures have been discovered.
bool TakeDeviceScenes(VelmoraMainWindow& window, const SaveScene& save);
// tasks.png (tiles queued, at 25 %, spinning, with a warning, failed and finished) and
// task-log.png (the failed tile's log). Leaves its tiles in the task list: take it last.
bool TakeTaskScenes(VelmoraMainWindow& window, const SaveScene& save);
