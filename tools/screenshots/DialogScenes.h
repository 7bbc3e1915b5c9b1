#pragma once

class QDir;
class Shooter;
class VelmoraMainWindow;

// The small dialogs and message boxes as they fit their words: "name-dialog.png", the name
// dialog of a new first-family package; "operation-failed.png", a copy that failed, its log
// opened; "export-replace.png", the question before an export of the user library's
// package "Show" replaces a file of that name in `work`; "mosavra-up-to-date.png", the box
// of a Mosavra update that found nothing to do, over `window`; "copy-cancelled.png", the
// dialog of a copy of the library's "Opening" to the demo rig's "Stage left" that the person
// cancelled part-way, saying what stays on the fixture (once the fixtures are discovered).
bool TakeDialogScenes(VelmoraMainWindow& window, const QDir& work, Shooter& shooter);
