#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class ContentFolder;
class IFeedback;
class QWidget;

// One change of a content folder that the person starts from the window (a rename, a new
// address, a new folder): run with a feedback of its own and waited for, so that a failure
// is told with the reasons the folder gave — a library folder's at once, a fixture
// folder's once the fixture has answered on the link thread.
//
// GUI thread. While a fixture's answer is awaited the GUI thread's events are processed,
// so the window stays alive; afterwards the world may have changed (a fixture gone).
namespace FolderChange {

// Runs `change`, which hands the feedback it is given to one change operation of `folder`
// and answers that operation's answer, and waits for its outcome. True when the folder
// carried the change out; otherwise false with the error texts it gave in `reasons`.
bool Run(ContentFolder* folder, const std::function<bool(IFeedback*)>& change, QStringList* reasons);

// The warning of a change that failed: `title`, `text` (what failed) and below it the
// reasons, one a line.
void Warn(QWidget* parent, const QString& title, const QString& text, const QStringList& reasons);

// Run, then Warn when it failed; whether the change was carried out.
bool RunOrWarn(QWidget* parent, ContentFolder* folder, const std::function<bool(IFeedback*)>& change,
               const QString& title, const QString& text);

} // namespace FolderChange
