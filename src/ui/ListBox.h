#pragma once

#include <QStringList>
#include <QTreeWidget>

#include <optional>

namespace plugwell {

// A list box: rows with cells and a row tag, a header, single selection (a click into empty space
// clears it), and a context menu the owner builds on each request. Clicking a heading sorts by
// that column (numbers inside texts compare as numbers, so 1.10 comes after 1.9); until then rows
// keep the order they were added in. A cell cut short shows its whole text as a tooltip, and an
// empty list shows its placeholder text.
class ListBox : public QTreeWidget {
    Q_OBJECT

public:
    // The tag of a row that stays on top whatever the sort, such as "All extensions".
    static constexpr int kPinnedTag = -1;

    ListBox(const QStringList& headings, QWidget* parent = nullptr);

    // The tag of the selected row; nullopt when no row is selected.
    std::optional<int> selectedTag() const;
    void addRow(const QStringList& cells, int tag);
    // The rows' cells of one column, in row order, hidden rows left out.
    QStringList columnTexts(int column = 0) const;
    // The row with that tag; null when there is none.
    QTreeWidgetItem* rowWithTag(int tag) const;
    int visibleRowCount() const;

    // The tooltip of the cell at `position` (in the viewport): its whole text when it is cut short,
    // otherwise nothing.
    QString toolTipAt(const QPoint& position) const;

    // Shown in the middle of the list while no row is visible.
    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return m_placeholder; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The current row of a focused list gets a ring the keyboard user can see, whatever the style.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

signals:
    // The Delete key (or Backspace) on a selected row.
    void deletePressed();

private:
    QString m_placeholder;
};

}  // namespace plugwell
