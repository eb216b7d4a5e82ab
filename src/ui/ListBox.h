#pragma once

#include <QStringList>
#include <QTreeWidget>

#include <optional>

namespace plugwell {

// A list box: rows with cells and a row tag, a header, single selection (a click into empty space
// clears it), and a context menu the owner builds on each request.
class ListBox : public QTreeWidget {
    Q_OBJECT

public:
    ListBox(const QStringList& headings, QWidget* parent = nullptr);

    // The tag of the selected row; nullopt when no row is selected.
    std::optional<int> selectedTag() const;
    void addRow(const QStringList& cells, int tag);
    // The rows' cells of one column, in row order.
    QStringList columnTexts(int column = 0) const;
};

}  // namespace plugwell
