/*
 * Builds a one-line text dialog from a caption and a line edit in one row, with OK and Cancel
 * pushed right by a stretch in the row below, both held in a vertical layout that a WidthFloor
 * widens to fit the title. OK accepts and Cancel rejects. Subclasses add rows under the field
 * through AddBelowField.
 */
#include "link/ui/LineEditDialog.h"

#include "link/ui/DialogFit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LineEditDialog::LineEditDialog(const QString& caption, const QString& text, QWidget* parent)
    : QDialog(parent),
      layout_(new QVBoxLayout(this)),
      edit_(new QLineEdit(text, this)),
      ok_(new QPushButton(tr("OK"), this))
{
    auto* label = new QLabel(caption, this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    label->setObjectName("captionLabel");
    edit_->setObjectName("lineEdit");
    ok_->setObjectName("okButton");
    cancel->setObjectName("cancelButton");

    auto* field = new QHBoxLayout;
    field->addWidget(label);
    field->addWidget(edit_);
    layout_->addLayout(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    layout_->addLayout(buttons);
    // A title such as "New BREVANT Package" is wider than the field and its buttons.
    new WidthFloor(this, layout_);

    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    edit_->setFocus();
    edit_->selectAll();
}

void LineEditDialog::AddBelowField(QWidget* widget)
{
    // Index 1 falls between the field row (0) and the buttons row, so a second call lands directly
    // under the field, above the widget added before it.
    layout_->insertWidget(1, widget);
}
