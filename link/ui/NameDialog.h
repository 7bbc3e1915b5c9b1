#pragma once

#include "link/ui/LineEditDialog.h"

class QLabel;
class QLineEdit;

// Asks for a content name of at most kMaxLength characters, starting at `name` (cut to
// that length). The window title is `title` when it is not empty. The dialog does not
// judge the name: whoever applies it asks the folder's policy. Under the field a note says
// the limit; a text typed or pasted past it keeps its first kMaxLength characters, and the
// note then says that it was cut. GUI thread; open with exec().
class NameDialog : public LineEditDialog
{
    Q_OBJECT
public:
    static constexpr int kMaxLength = 16;

    NameDialog(const QString& name, QWidget* parent, const QString& title = QString());

    QString GetName() const;

    // Makes `edit` a field for a content name: it keeps at most kMaxLength characters, and
    // emits QLineEdit::inputRejected when what was typed or pasted went past them.
    static void LimitToAName(QLineEdit* edit);
    // What the person is told of the limit, and when a text was cut to it.
    static QString LimitText();
    static QString CutText();

private:
    QLabel* note_;
};
