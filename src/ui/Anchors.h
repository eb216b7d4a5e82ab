#pragma once

#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace plugwell {

// Keeps controls where a fixed design placed them while their window is resized: a control keeps
// its distance to every window edge it is anchored to, so anchoring two opposite edges makes it
// grow with the window.
class Anchors {
public:
    explicit Anchors(QSize designedSize) : m_designedSize(designedSize) {}

    // Places `control` at `designed` (in a window of the designed size).
    void add(QWidget* control, const QRect& designed, Qt::Edges edges);
    void apply(QSize size) const;

private:
    struct Anchor {
        QWidget* control;
        QRect designed;
        Qt::Edges edges;
    };
    QSize m_designedSize;
    std::vector<Anchor> m_anchors;
};

}  // namespace plugwell
