#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace plugwell {

// What the window is doing while it takes no input: a line of text ("Unpacking ToneSuite.zxp,
// 40%"), a bar and Cancel. A sheet of the main window on macOS, elsewhere a window-modal dialog
// centred on it. Escape presses Cancel while there is something to cancel.
class ProgressSheet : public QDialog {
    Q_OBJECT

public:
    explicit ProgressSheet(QWidget* parent);

    // `percent` from 0 to 100; a negative value shows a busy bar.
    void setStatus(const QString& text, int percent = -1);
    // Whether Cancel can stop the work now; a privileged script that runs cannot be stopped.
    void setCancellable(bool cancellable);

    QString statusText() const;
    int percent() const;
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void cancelRequested();
    // Each new status text, as it is set (a stage may pass too fast for anyone to see it).
    void statusChanged(const QString& text);

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_status = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace plugwell
