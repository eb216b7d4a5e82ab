#include "ui/Anchors.h"

#include <QWidget>

#include <algorithm>
#include <utility>

namespace plugwell {

namespace {

// One axis: the start and length of a span anchored at its start, its end or both.
std::pair<int, int> place(int start, int length, int growth, bool atStart, bool atEnd) {
    if (atStart && atEnd) {
        return {start, std::max(0, length + growth)};
    }
    if (atEnd) {
        return {start + growth, length};
    }
    return {start, length};
}

}  // namespace

void Anchors::add(QWidget* control, const QRect& designed, Qt::Edges edges) {
    control->setGeometry(designed);
    m_anchors.push_back({control, designed, edges});
}

void Anchors::apply(QSize size) const {
    const QSize growth = size - m_designedSize;
    for (const Anchor& anchor : m_anchors) {
        const QRect& d = anchor.designed;
        const auto [x, width] = place(d.x(), d.width(), growth.width(), anchor.edges & Qt::LeftEdge,
                                      anchor.edges & Qt::RightEdge);
        const auto [y, height] = place(d.y(), d.height(), growth.height(), anchor.edges & Qt::TopEdge,
                                       anchor.edges & Qt::BottomEdge);
        anchor.control->setGeometry(x, y, width, height);
    }
}

}  // namespace plugwell
