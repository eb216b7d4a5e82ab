#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace plugwell {

// The license agreement of the package being installed, with "Do you approve the license terms?"
// and Accept / Decline: the one step after the summary for a package with a license. Accept
// accepts the window and anything else rejects it, which ends the install. One shared instance
// (ApplicationServices::licenseWindow), discarded when closed. No button is the default: Return
// presses nothing, so a license is never approved by a stray key.
class LicenseWindow : public QDialog {
    Q_OBJECT

public:
    explicit LicenseWindow(QWidget* parent);

    QPlainTextEdit* licenseText() const { return m_licenseText; }
    QLabel* questionLabel() const { return m_questionLabel; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* approveButton() const { return m_approveButton; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* m_licenseText = nullptr;
    QLabel* m_questionLabel = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_approveButton = nullptr;
};

}  // namespace plugwell
