#pragma once

#include <QObject>
#include <QString>

class IFeedback;

// A long piece of work that the operation dialog runs on a worker thread. The content
// operations derive from it.
//
// Run's answer is a step result: 0 success, 1 failure, 2 cancelled.
class Operation : public QObject
{
    Q_OBJECT
public:
    enum StepResult { Success = 0, Failure = 1, Cancelled = 2 };

    explicit Operation(QObject* parent = nullptr) : QObject(parent) {}

    // What a Cancel heard now would leave of the work.
    enum class CancelLeaves {
        WhatIsDone,  // the work done so far stays done: a copy, a delete
        Nothing,     // the work is whole or nothing: a Cancel takes all of it back
        Everything,  // the work has passed the point where it could stop: a Cancel is too late
    };

    // The title of the operation's progress dialog.
    virtual QString Title() = 0;
    // Carries the operation out on the calling (worker) thread, reporting to `feedback`.
    virtual int Run(IFeedback* feedback) = 0;
    // Asked on the GUI thread while Run goes on, so that a person asked whether to stop the
    // work is told what stopping leaves. Overrides read only what they guard for it.
    virtual CancelLeaves WhatACancelLeaves() const { return CancelLeaves::WhatIsDone; }
};
