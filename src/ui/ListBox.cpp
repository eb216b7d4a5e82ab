/*
 * Shows flat rows in a single-selection list that cannot be edited, each row carrying an int tag
 * in column 0's UserRole. Once a heading is clicked, rows sort in natural text order, and the
 * pinned tag stays on top in either direction. When no row is visible it paints placeholder text.
 * It frames the current row while focused, shows a tooltip only for a cell whose text is cut
 * short, and turns Delete or Backspace on a selected row into deletePressed.
 */
#include "ui/ListBox.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>

namespace plugwell {

namespace {

// Compares runs of digits by their value and the rest without regard to case, so "1.9" comes
// before "1.10" and "Tone 2" before "tone 10".
int naturalCompare(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // Example: "1.9" against "1.10" matches the run "1" and then ".", and then compares "9"
        // with "10"; the lengths 1 and 2 make "1.9" smaller.
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit()) {
                ++endA;
            }
            while (endB < b.size() && b[endB].isDigit()) {
                ++endB;
            }
            // Longer runs without leading zeros are larger; equal lengths compare as text.
            const QStringView runA = QStringView(a).sliced(i, endA - i);
            const QStringView runB = QStringView(b).sliced(j, endB - j);
            qsizetype zerosA = 0;
            qsizetype zerosB = 0;
            // At least one digit is kept, so "007" becomes "7" and "000" becomes "0"; runs equal
            // in value, such as "007" and "7", compare equal and scanning goes on.
            while (zerosA + 1 < runA.size() && runA[zerosA] == u'0') {
                ++zerosA;
            }
            while (zerosB + 1 < runB.size() && runB[zerosB] == u'0') {
                ++zerosB;
            }
            const QStringView valueA = runA.sliced(zerosA);
            const QStringView valueB = runB.sliced(zerosB);
            if (valueA.size() != valueB.size()) {
                return valueA.size() < valueB.size() ? -1 : 1;
            }
            if (const int order = valueA.compare(valueB); order != 0) {
                return order;
            }
            i = endA;
            j = endB;
            continue;
        }
        // Other characters are compared one at a time after case folding.
        const int order = QString::compare(a[i].toCaseFolded(), b[j].toCaseFolded());
        if (order != 0) {
            return order;
        }
        ++i;
        ++j;
    }
    // When one side runs out, the side with fewer characters left is smaller, so "Tone" comes
    // before "Tone 2", and equal remainders give 0.
    return (a.size() - i) < (b.size() - j) ? -1 : ((a.size() - i) > (b.size() - j) ? 1 : 0);
}

// A row that sorts texts as people read them and keeps a pinned row on top in either order.
class Row : public QTreeWidgetItem {
public:
    Row(QTreeWidget* list, const QStringList& cells) : QTreeWidgetItem(list, cells) {}

    bool operator<(const QTreeWidgetItem& other) const override {
        const bool pinned = data(0, Qt::UserRole).toInt() == ListBox::kPinnedTag;
        const bool otherPinned = other.data(0, Qt::UserRole).toInt() == ListBox::kPinnedTag;
        if (pinned != otherPinned) {
            // When ascending, a pinned row is less and comes first. When descending, it is
            // greater, which the reversed sort also puts first.
            const bool ascending = treeWidget()->header()->sortIndicatorOrder() == Qt::AscendingOrder;
            return pinned == ascending;
        }
        const int column = treeWidget()->sortColumn();
        // Otherwise rows compare by the natural order of the sorted column's text.
        return naturalCompare(text(column), other.text(column)) < 0;
    }
};

}  // namespace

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
    // The first column stretches and the rest keep a fixed width, with no horizontal scrollbar, so
    // long text is elided on the right.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setTextElideMode(Qt::ElideRight);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Fixed);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // No column is sorted until a heading is clicked: rows keep the order of discovery.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
    header()->setSectionsClickable(true);
}

std::optional<int> ListBox::selectedTag() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    // With single selection there is at most one selected row; its tag is returned.
    return selected.first()->data(0, Qt::UserRole).toInt();
}

void ListBox::addRow(const QStringList& cells, int tag) {
    // Sorting places a row as it is added; the tag must be there before.
    const bool sorting = isSortingEnabled();
    setSortingEnabled(false);
    // Constructing the row with the list as its parent inserts it at the end, and the list owns
    // it.
    auto* row = new Row(this, cells);
    row->setData(0, Qt::UserRole, tag);
    // Turning sorting back on sorts again, now with the new row's tag in place for the pinned
    // test.
    setSortingEnabled(sorting);
}

QStringList ListBox::columnTexts(int column) const {
    QStringList texts;
    // Hidden rows are skipped; texts follow the current display order.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (!topLevelItem(i)->isHidden()) {
            texts.append(topLevelItem(i)->text(column));
        }
    }
    return texts;
}

QTreeWidgetItem* ListBox::rowWithTag(int tag) const {
    // The first row with the tag, hidden rows included; null when no row has it.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->data(0, Qt::UserRole).toInt() == tag) {
            return topLevelItem(i);
        }
    }
    return nullptr;
}

int ListBox::visibleRowCount() const {
    int count = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        count += topLevelItem(i)->isHidden() ? 0 : 1;
    }
    return count;
}

void ListBox::setPlaceholderText(const QString& text) {
    if (text != m_placeholder) {
        m_placeholder = text;
        viewport()->update();
    }
}

void ListBox::paintEvent(QPaintEvent* event) {
    QTreeWidget::paintEvent(event);
    // The placeholder is painted only when it is set and every row is hidden or there are none.
    if (m_placeholder.isEmpty() || visibleRowCount() > 0) {
        return;
    }
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // The text is inset 12 pixels on each side and wraps to fit.
    const QRect area = viewport()->rect().adjusted(12, 12, -12, -12);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
}

void ListBox::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QTreeWidget::drawRow(painter, option, index);
    // Only the current row is framed, and only while the list has focus.
    if (!hasFocus() || index.row() != currentIndex().row() || index.parent() != currentIndex().parent()) {
        return;
    }
    // Drawn in the text colour over a selected row, in the selection colour over any other.
    const bool selected = selectionModel()->isSelected(index);
    painter->save();
    QPen pen(palette().color(selected ? QPalette::HighlightedText : QPalette::Highlight));
    pen.setWidth(2);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The frame spans the viewport's full width rather than one cell, inset by 1 pixel so the
    // 2-pixel pen stays within the row.
    painter->drawRect(
        QRect(0, option.rect.top(), viewport()->width(), option.rect.height()).adjusted(1, 1, -1, -1));
    painter->restore();
}

void ListBox::focusInEvent(QFocusEvent* event) {
    QTreeWidget::focusInEvent(event);
    // Repaints so the focus frame appears as focus arrives.
    viewport()->update();
}

void ListBox::focusOutEvent(QFocusEvent* event) {
    QTreeWidget::focusOutEvent(event);
    // Repaints so the focus frame goes as focus leaves.
    viewport()->update();
}

bool ListBox::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The whole text, only for a cell that is cut short.
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (!text.isEmpty()) {
            QToolTip::showText(help->globalPos(), text, viewport(), visualRect(indexAt(help->pos())));
        } else {
            QToolTip::hideText();
        }
        // Every tooltip event is consumed here, so the base view's own tooltip handling is not
        // used.
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

QString ListBox::toolTipAt(const QPoint& position) const {
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) {
        return {};
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    // Example: a focus margin metric of 2 gives a margin of 6, so 120-pixel text in a 124-pixel
    // cell (126 > 124) gets the tooltip.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    return fontMetrics().horizontalAdvance(text) + margin > visualRect(index).width() ? text : QString();
}

void ListBox::keyPressEvent(QKeyEvent* event) {
    // Only an unmodified key on a selected row counts; anything else, such as Shift+Delete or no
    // selection, goes to the base class.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
        event->modifiers() == Qt::NoModifier && selectedTag()) {
        emit deletePressed();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

}  // namespace plugwell
