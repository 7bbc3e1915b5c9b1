/*
 * Builds the name dialog on LineEditDialog: a note row under the field, the field capped at
 * kMaxLength, and two connections that switch the note between the limit text in the starting
 * palette and the cut text in dark red.
 */
#include "link/ui/NameDialog.h"

#include <QLabel>
#include <QLineEdit>

NameDialog::NameDialog(const QString& name, QWidget* parent, const QString& title)
    : LineEditDialog(tr("Name:"), name, parent), note_(new QLabel(LimitText(), this))
{
    note_->setObjectName("noteLabel");
    AddBelowField(note_);
    LimitToAName(Edit());
    // Selected again after the cap, which may have cut the starting name.
    Edit()->selectAll();
    // Cut without a word, a pasted name would lose its end unseen.
    const QPalette plain = note_->palette();
    connect(Edit(), &QLineEdit::inputRejected, note_, [this] {
        note_->setText(CutText());
        QPalette warning = note_->palette();
        warning.setColor(QPalette::WindowText, Qt::darkRed);
        note_->setPalette(warning);
    });
    connect(Edit(), &QLineEdit::textChanged, note_, [this, plain](const QString& text) {
        // At full length the cut note stays: a paste cut to 16 characters emits textChanged with
        // 16 and keeps the red note, and only a shorter text brings back the limit note.
        if (text.size() >= kMaxLength)
            return;
        note_->setText(LimitText());
        note_->setPalette(plain);
    });
    if (!title.isEmpty())
        setWindowTitle(title);
}

QString NameDialog::GetName() const
{
    return Edit()->text();
}

void NameDialog::LimitToAName(QLineEdit* edit)
{
    edit->setMaxLength(kMaxLength);
}

QString NameDialog::LimitText()
{
    return tr("A name has at most %1 characters.").arg(kMaxLength);
}

QString NameDialog::CutText()
{
    return tr("Cut to %1 characters: a name can't be longer.").arg(kMaxLength);
}
