#pragma once

#include <QDialog>

#include "install/InstallPlan.h"
#include "ui/MessageBox.h"

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace plugwell {

// The summary before an install: what the package is, what changes and where it loads, with the
// choice of "For me" or "For all users" and Install / Cancel. Window-modal to its parent, centred
// on it, and focused as it opens, so Return, Space, Tab and Escape work at once. Choosing the
// other scope closes it with `Rescope`: what the package does there is checked again.
class SummaryDialog : public QDialog {
    Q_OBJECT

public:
    enum Result { Cancelled = QDialog::Rejected, Install = QDialog::Accepted, Rescope = 2 };

    SummaryDialog(QWidget* parent, const MessageBox::Request& request, Scope scope);

    Scope chosenScope() const;
    QLabel* headline() const { return m_headline; }
    QLabel* details() const { return m_details; }
    QPushButton* installButton() const { return m_install; }
    QPushButton* cancelButton() const { return m_cancel; }
    QRadioButton* forMeButton() const { return m_forMe; }
    QRadioButton* forAllUsersButton() const { return m_forAll; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Scope m_checkedScope;
    QLabel* m_headline = nullptr;
    QLabel* m_details = nullptr;
    QRadioButton* m_forMe = nullptr;
    QRadioButton* m_forAll = nullptr;
    QPushButton* m_install = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace plugwell
