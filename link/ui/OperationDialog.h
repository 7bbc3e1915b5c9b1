#pragma once

#include "link/feedback/Feedback.h"
#include "link/operation/Operation.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QTextCharFormat>
#include <QThread>

#include <memory>

class FeedbackProxy;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

// Runs one operation on a worker thread behind a modal progress dialog.
//
// The dialog stays hidden for the first second, so quick work never flashes a window; it
// appears then, or at once when the work fails. Work that succeeds closes it, unless its
// log is open or holds a warning, or the user pressed Cancel after the work could no
// longer stop: then the log is shown until the user confirms it, and the dialog says the
// Cancel came too late. Work that was cancelled closes it too, unless its last line is a
// warning or an error: that line says what the cancel left (work that stops half-way ends
// with such a line), and the dialog shows it whole, with OK, until the user has read it.
// The log takes its lines a share at each turn of the event loop, so that work sending a
// line for each of many thousand items leaves the window answering; the outcome shows once
// the log holds them all.
//
// The windows visible when the run starts take no input until it ends (InputBlocker), but
// for a request to quit that their owner lets through; a window first shown during the run
// (a message box) can be answered. The dialog is not modal in Qt's sense: Qt would swallow
// the main window's close box, through which a person asks to quit, without a word. While
// the work runs, Escape does nothing, and the window's close button acts as Cancel: it asks
// the operation to stop, and the dialog ends when it has.
//
// One operation runs at a time: a Run started while another dialog's run is in progress
// (from an event its event loop delivered) waits until that dialog has closed, then holds
// the windows visible at that moment still in its place, and its own dialog answers.
//
// The dialog is as wide as its title bar needs and as it ran, also once the progress bar
// has gone; the shown log is as wide as its longest line, up to the screen's width (longer
// lines scroll), and as high as ten lines; progress messages never change the width. The
// dialog stays inside its screen's available area.
//
// GUI thread only. One Run per dialog.
class OperationDialog : public QDialog
{
    Q_OBJECT
public:
    class Thread;

    explicit OperationDialog(QWidget* parent = nullptr);
    ~OperationDialog() override;

    // Runs `operation` and returns true when it succeeded (and, had the dialog stayed
    // open, the user confirmed). The operation is moved to the worker thread for the run
    // and moved back to the calling thread afterwards; the caller keeps ownership.
    bool Run(Operation* operation);

    // How long the dialog stays hidden while the work runs.
    static constexpr int kShowDelayMs = 1000;
    // How many lines the log takes in one turn of the event loop: some 20 ms' worth.
    static constexpr int kLogLinesPerTurn = 500;

    // The dialog whose work is running now (a run waiting for its turn does not count);
    // null when none. GUI thread.
    static OperationDialog* Working();
    // Asks the work to stop, as Cancel does, and waits — processing events — until it has
    // ended or `deadline` has passed; true when it has ended. The dialog then stays as it
    // would after a Cancel.
    bool CancelAndWait(QDeadlineTimer deadline);
    // Waits — processing events — until the work has ended or `deadline` has passed,
    // without asking it to stop; true when it has ended.
    bool WaitForEnd(QDeadlineTimer deadline);
    // What a Cancel would leave of the work running now (Operation::WhatACancelLeaves);
    // Everything once the run has ended.
    Operation::CancelLeaves WhatACancelLeaves() const;
    // The run has ended in success although the user had pressed Cancel: it came too late.
    bool CancelCameTooLate() const;

public slots:
    void addText(QString string, FeedbackStatus status);
    void setProgressGoal(int total);
    void setProgressCurrent(int current);
    void toggleLog();
    void operationFinished();
    void cancel();
    void ok();

    void reject() override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool IsRunning() const;
    void StopShowTimer();
    // Has AppendPendingLines run at the next turn of the event loop (once).
    void QueueLogLines();
    // Shows the last line that came in the status line, and puts up to kLogLinesPerTurn
    // of the lines waiting into the log; once the run has ended, the outcome shows when the
    // log has taken them all.
    void AppendPendingLines();
    // The end of a run that the user is to read: "Operation Failed" or "Operation
    // Completed", and the OK button.
    void ShowOutcome();
    // Sizes the log for its longest line, up to the screen's width, and for its first lines.
    void FitLog();

    QLabel* status_;
    QPushButton* details_;
    QTextEdit* log_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QPushButton* ok_;
    QTextCharFormat normalFormat_;
    QTextCharFormat warningFormat_;
    QTextCharFormat errorFormat_;
    int showTimerId_ = -1;
    int longestLogLine_ = 0;
    struct PendingLine {
        QString text;
        FeedbackStatus status;
    };
    QList<PendingLine> pendingLines_; // not yet in the log
    bool appendQueued_ = false;
    bool concluding_ = false; // the run has ended; its outcome shows once the log is whole
    std::unique_ptr<FeedbackProxy> proxy_;
    Thread* thread_ = nullptr;
    bool concluded_ = false; // the run's outcome is settled: the dialog has closed or shows it
    bool warned_ = false;    // a warning or an error has been logged
    bool cancelAsked_ = false; // the user pressed Cancel
    FeedbackStatus lastStatus_ = FeedbackNormal;  // of the last line logged
    QString lastLine_;
};

// The worker thread of one run.
class OperationDialog::Thread : public QThread
{
    Q_OBJECT
public:
    Thread(Operation* operation, IFeedback* feedback, QThread* home, QObject* parent);

    // The operation's step result; 1 (failure) until it has returned.
    int Result() const { return result_.loadAcquire(); }
    // The operation it runs.
    const Operation* Work() const { return operation_; }

protected:
    void run() override;

private:
    Operation* operation_;
    IFeedback* feedback_;
    QThread* home_;
    QAtomicInt result_{1};
};
