/*
 * Shows one task's log in a dialog. The constructor writes out the messages the task holds so far
 * through addText, then follows the task's textAdded, finished and destroyed signals, so later
 * lines, the Dismiss button's visibility and the task's deletion still reach the open dialog. OK
 * ends the dialog with 0 and Dismiss with kDismissed, and exec() hands that value back to its
 * caller.
 */
#include "app/tasks/TaskInfoDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Layout margin on each side and the starting width and height of the dialog, in pixels.
constexpr int kMargin = 4;
constexpr int kSize = 500;

} // namespace

TaskInfoDialog::TaskInfoDialog(QWidget* parent, TaskItem* task)
    : QDialog(parent),
      log_(new QTextEdit(this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)),
      dismiss_(new QPushButton(QStringLiteral("Dismiss"), this)),
      task_(task)
{
    setWindowTitle(task->Title());
    // The third format, Normal's, keeps its default, so only warnings and errors are shaded.
    formats_[TaskItem::Warning].setBackground(QColor(255, 255, 192));
    formats_[TaskItem::Error].setBackground(QColor(255, 192, 192));

    log_->setReadOnly(true);
    // A long line (a discovery's fixture with its reasons, a path) is read whole without
    // scrolling sideways: lines wrap at the log's width, a run without blanks anywhere.
    log_->setLineWrapMode(QTextEdit::WidgetWidth);
    log_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const TaskItem::Message& message : task->Messages())
        addText(message.first, message.second);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(dismiss_);
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->addWidget(log_);
    layout->addLayout(buttons);
    resize(kSize, kSize);

    connect(dismiss_, &QPushButton::clicked, this, &TaskInfoDialog::dismiss);
    connect(ok_, &QPushButton::clicked, this, &TaskInfoDialog::close);
    connect(task, &TaskItem::textAdded, this, qOverload<QString, TaskItem::Severity>(&TaskInfoDialog::addText));
    connect(task, &TaskItem::finished, this, &TaskInfoDialog::updateButtons);
    // The view keeps the tile while its log is open; should it go all the same, so does the log.
    connect(task, &QObject::destroyed, this, &TaskInfoDialog::close);
    updateButtons();
}

void TaskInfoDialog::addText(QString text, TaskItem::Severity severity)
{
    QTextCursor end(log_->document());
    end.movePosition(QTextCursor::End);
    // A severity outside Normal to Error is logged with the Normal format, so the index never
    // leaves the three entries of formats_.
    const int index = severity >= TaskItem::Normal && severity <= TaskItem::Error ? severity : TaskItem::Normal;
    end.insertText(text, formats_[index]);
    end.insertText(QStringLiteral("\n"), formats_[index]);
    // Moving the view's cursor to the end and scrolling to it keeps the newest line in sight as
    // lines arrive.
    log_->setTextCursor(end);
    log_->ensureCursorVisible();
}

void TaskInfoDialog::addText(QString text)
{
    addText(text, TaskItem::Normal);
}

void TaskInfoDialog::updateButtons()
{
    // task_ turns null once the task is deleted, and Dismiss is then hidden too.
    dismiss_->setVisible(task_ && task_->GetState() == TaskItem::Finished && task_->GetSeverity() == TaskItem::Error);
}

bool TaskInfoDialog::close()
{
    // Any result other than kDismissed tells exec()'s caller that the dialog was only closed.
    done(0);
    return true;
}

void TaskInfoDialog::dismiss()
{
    done(kDismissed);
}
