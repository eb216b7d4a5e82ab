#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPainter;

namespace plugwell {

// The about box: the icon, the name, the version, what the app does and its license. A click,
// Escape or Return closes it, and closing destroys it; the next about command builds a new one.
class AboutWindow : public QDialog {
    Q_OBJECT

public:
    // `versionText` stands for "%v" in the label, e.g. "1.2.2 (27)".
    AboutWindow(QString versionText, QWidget* parent);

    QWidget* logo() const { return m_logo; }
    QLabel* label() const { return m_label; }

    // Draws the application icon onto the logo's canvas.
    void paintLogo(QPainter& painter);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fillInVersion();

    QString m_versionText;
    QWidget* m_logo = nullptr;
    QLabel* m_label = nullptr;
};

}  // namespace plugwell
