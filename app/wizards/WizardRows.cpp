/*
 * Helpers shared by the wizard pages' fixture lists. A fixture row keeps its LiveDevices place in
 * column 0 under kPlaceRole: PlaceOf and SetPlace read and write it, and RemoveRowsOf and
 * CheckedPlaces walk the tree by it. Badge cells keep their two colours in UserRole and UserRole +
 * 1 for the painting delegate. KeepColumnsWhole sizes a filled list, and AddCheckAllButtons ties
 * two buttons to CheckAll.
 */
#include "app/wizards/WizardRows.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>

namespace wizard_rows {

void SetUpList(QTreeWidget* list, const QStringList& headers, QAbstractItemView::SelectionMode selection)
{
    list->setIconSize(QSize(24, 16));
    list->setRootIsDecorated(false);
    list->setSelectionMode(selection);
    list->setAllColumnsShowFocus(true);
    list->setWordWrap(false);
    list->setColumnCount(static_cast<int>(headers.size()));
    list->setHeaderLabels(headers);
}

void SetBadge(QTreeWidgetItem* row, int column, int number, const QColor& light, const QColor& dark)
{
    row->setText(column, QString::number(number, 10));
    // Light colour under UserRole and dark under UserRole + 1; the painter reads these two roles.
    row->setData(column, Qt::UserRole, light);
    row->setData(column, Qt::UserRole + 1, dark);
    row->setData(column, Qt::ForegroundRole, QColor(Qt::white));
}

int PlaceOf(const QTreeWidgetItem* row)
{
    const QVariant place = row->data(0, kPlaceRole);
    // A row that was never given a place yields -1, which no real place equals.
    return place.isValid() ? place.toInt() : -1;
}

void SetPlace(QTreeWidgetItem* row, int place)
{
    row->setData(0, kPlaceRole, place);
}

namespace {

void RemoveBelow(QTreeWidgetItem* parent, int place)
{
    // Goes backwards because deleting a child shifts the indices after it; a matched row goes
    // along with its children, and an unmatched one is searched further down.
    for (int i = parent->childCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* child = parent->child(i);
        if (PlaceOf(child) == place)
            delete child;
        else
            RemoveBelow(child, place);
    }
}

} // namespace

void RemoveRowsOf(QTreeWidget* list, int place)
{
    // A negative place would match every row without one (all -1), so nothing is removed for it.
    if (place >= 0)
        RemoveBelow(list->invisibleRootItem(), place);
}

void CheckAll(QTreeWidget* list, bool checked)
{
    // Only top-level rows change; child rows keep their check state.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (row->flags() & Qt::ItemIsUserCheckable)
            row->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
}

void KeepColumnsWhole(QTreeWidget* list)
{
    const QHeaderView* header = list->header();
    // The tree view keeps it protected; the item view's is the same.
    const QAbstractItemView* view = list;
    int sized = 0;
    int stretched = 0;
    int widestStretched = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        // A column needs whichever is wider, its header or its widest cell.
        const int needed = std::max(header->sectionSizeHint(column), view->sizeHintForColumn(column));
        if (header->sectionResizeMode(column) == QHeaderView::Stretch) {
            ++stretched;
            widestStretched = std::max(widestStretched, needed);
        } else {
            sized += needed;
        }
    }
    // Stretched columns share the width equally, so each must get the widest one's need. For
    // example, fixed columns of 80 and 120 with stretched columns needing 100 and 150 give 80 +
    // 120 + 2 × 150 = 500, plus both frame edges and the scroll bar.
    const int wanted = sized + stretched * widestStretched + 2 * list->frameWidth()
        + list->verticalScrollBar()->sizeHint().width();
    // Never wider than the screen: what is wider scrolls.
    const QScreen* screen = list->screen();
    // A list not yet on any screen gets the full width without a cap.
    list->setMinimumWidth(screen ? std::min(wanted, screen->availableGeometry().width()) : wanted);
}

void AddCheckAllButtons(QBoxLayout* layout, QTreeWidget* list)
{
    auto* buttons = new QHBoxLayout;
    // The layout gives the buttons to the page that holds it.
    auto* all = new QPushButton(QStringLiteral("Select All"));
    auto* none = new QPushButton(QStringLiteral("Clear All"));
    buttons->addWidget(all);
    buttons->addWidget(none);
    layout->addLayout(buttons);
    // With the list as context, the connections end when the list is destroyed.
    QObject::connect(all, &QPushButton::clicked, list, [list] { CheckAll(list, true); });
    QObject::connect(none, &QPushButton::clicked, list, [list] { CheckAll(list, false); });
}

QList<int> CheckedPlaces(const QTreeWidgetItem* parent)
{
    QList<int> places;
    for (int i = 0; i < parent->childCount(); ++i) {
        const QTreeWidgetItem* child = parent->child(i);
        // Rows without a place (-1) are not reported, but their children are still searched.
        if (PlaceOf(child) >= 0 && child->checkState(0) == Qt::Checked)
            places.append(PlaceOf(child));
        places += CheckedPlaces(child);
    }
    return places;
}

} // namespace wizard_rows
