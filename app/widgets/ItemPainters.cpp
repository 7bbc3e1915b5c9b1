/*
 * Two item delegates built on QItemDelegate. HighlightDelegate paints one remembered index as
 * selected and active, and gives line-edit editors the name limits with tooltips. OvalDelegate
 * moves the index's two user-role colours into the palette in paint, and its drawDisplay override
 * then draws the text inside a gradient pill filled from those palette colours. Neither keeps
 * per-cell state beyond HighlightDelegate's one persistent index.
 */
#include "app/widgets/ItemPainters.h"

#include "link/ui/NameDialog.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

void HighlightDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem marked(option);
    // A persistent index turns invalid when its row is removed, so a stale highlight paints
    // nothing.
    if (highlight_.isValid() && QModelIndex(highlight_) == index)
        marked.state |= QStyle::State_Selected | QStyle::State_Active;
    QItemDelegate::paint(painter, marked, index);
}

QWidget* HighlightDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    // Editors that are not line edits are returned unchanged.
    QWidget* editor = QItemDelegate::createEditor(parent, option, index);
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit)
        return editor;
    NameDialog::LimitToAName(edit);
    edit->setToolTip(NameDialog::LimitText());
    // Said where the person looks: a pasted name cut without a word would lose its end
    // unseen.
    connect(edit, &QLineEdit::inputRejected, edit,
            [edit] { QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), NameDialog::CutText(), edit); });
    return editor;
}

void OvalDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem coloured(option);
    const QVariant light = index.data(Qt::UserRole);
    // A missing role leaves the style's own palette colour in place.
    if (light.isValid())
        coloured.palette.setBrush(QPalette::Light, light.value<QColor>());
    const QVariant dark = index.data(Qt::UserRole + 1);
    if (dark.isValid())
        coloured.palette.setBrush(QPalette::Dark, dark.value<QColor>());
    QItemDelegate::paint(painter, coloured, index);
}

void OvalDelegate::drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                               const QString& text) const
{
    if (text.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(option.font);

    const QRectF inner = QRectF(rect).adjusted(1, 1, -1, -1);
    const qreal h = inner.height();
    // The pill is the text width plus the inner height minus 6, so the round ends take up most of
    // the padding. Example: text 20 wide in a cell 18 high gives an inner height of 16 and a pill
    // 30 wide.
    const qreal width = QFontMetricsF(option.font).horizontalAdvance(text) + h - 6;
    // The pill's right edge meets the inner rect's; a text wider than the cell pushes the pill's
    // left edge past the cell's.
    const qreal x = inner.x() + (inner.width() - width);
    const qreal y = inner.y();

    QPainterPath pill;
    pill.moveTo(x + h / 2, y);
    // The left half-circle runs from the top at 90 degrees through 180 degrees to the bottom; the
    // second arc closes the right end the same way.
    pill.arcTo(QRectF(x, y, h, h), 90, 180);
    pill.lineTo(x + width - h / 2, y + h);
    pill.arcTo(QRectF(x + width - h, y, h, h), 270, 180);
    pill.closeSubpath();

    QLinearGradient fill(x, y, x, y + h);
    fill.setColorAt(0, option.palette.color(QPalette::Light));
    fill.setColorAt(1, option.palette.color(QPalette::Dark));
    painter->setPen(Qt::NoPen);
    painter->fillPath(pill, fill);
    // The text is drawn in the palette's Text colour over the gradient.
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QRectF(x, y, width, h), Qt::AlignHCenter | Qt::AlignVCenter, text);
    painter->restore();
}
