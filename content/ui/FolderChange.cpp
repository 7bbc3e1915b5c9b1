#include "content/ui/FolderChange.h"

#include "content/ContentFolder.h"
#include "content/operations/FeedbackWrapper.h"
#include "link/feedback/Feedback.h"

#include <QMessageBox>
#include <QMutex>

namespace FolderChange {
namespace {

// Keeps the error texts of one change; they may come from the link thread.
class ErrorTexts : public IFeedback
{
public:
    void AddString(QString text, FeedbackStatus status) override
    {
        if (status != FeedbackError)
            return;
        QMutexLocker lock(&mutex_);
        texts_.append(text);
    }
    void SetTotal(int) override {}
    void SetCurrent(int) override {}
    void Finished(FeedbackResult) override {}
    bool IsCancelled() override { return false; }

    QStringList Texts()
    {
        QMutexLocker lock(&mutex_);
        return texts_;
    }

private:
    QMutex mutex_;
    QStringList texts_;
};

} // namespace

bool Run(ContentFolder* folder, const std::function<bool(IFeedback*)>& change, QStringList* reasons)
{
    ErrorTexts errors;
    bool worked = false;
    {
        FeedbackWrapper wrapper(&errors);
        bool started = false;
        {
            // A fixture folder may finish after the wait is over (the folder went): the lease
            // outlives the wrapper, and its late outcome reaches nothing.
            FeedbackWrapper::Lease lease(wrapper, folder);
            started = change(lease.Feedback());
            if (!started)
                lease.Refused();
        }
        worked = started && wrapper.WaitForCompletion(folder) == 0;
    }
    if (reasons)
        *reasons = errors.Texts();
    return worked;
}

void Warn(QWidget* parent, const QString& title, const QString& text, const QStringList& reasons)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setInformativeText(reasons.join(QLatin1Char('\n')));
    box.exec();
}

bool RunOrWarn(QWidget* parent, ContentFolder* folder, const std::function<bool(IFeedback*)>& change,
               const QString& title, const QString& text)
{
    QStringList reasons;
    if (Run(folder, change, &reasons))
        return true;
    Warn(parent, title, text, reasons);
    return false;
}

} // namespace FolderChange
