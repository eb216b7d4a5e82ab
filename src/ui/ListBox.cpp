#include "ui/ListBox.h"

#include <QHeaderView>

namespace plugwell {

ListBox::ListBox(const QStringList& headings, QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(static_cast<int>(headings.size()));
    setHeaderLabels(headings);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Fixed);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
}

std::optional<int> ListBox::selectedTag() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    return selected.first()->data(0, Qt::UserRole).toInt();
}

void ListBox::addRow(const QStringList& cells, int tag) {
    auto* row = new QTreeWidgetItem(this, cells);
    row->setData(0, Qt::UserRole, tag);
}

QStringList ListBox::columnTexts(int column) const {
    QStringList texts;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        texts.append(topLevelItem(i)->text(column));
    }
    return texts;
}

}  // namespace plugwell
