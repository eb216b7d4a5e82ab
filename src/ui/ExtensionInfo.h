#pragma once

#include <QDialog>
#include <QString>

#include "install/InstallPrompter.h"
#include "ui/Anchors.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace plugwell {

class ApplicationServices;

// What a package with an install descriptor installs: its name and version, author and
// description, with Install and Cancel. A license agreement is approved in the license window
// before Install closes it. One shared instance (ApplicationServices::extensionInfo), discarded
// when closed.
class ExtensionInfo : public QDialog {
    Q_OBJECT

public:
    // The license window comes from `app`.
    ExtensionInfo(ApplicationServices& app, QWidget* parent);

    // Whether the license agreement is approved; true when there is none.
    bool isApproved() const { return m_approved; }
    void setApproved(bool approved) { m_approved = approved; }
    // The license agreement Install shows for approval.
    const QString& licenseText() const { return m_licenseText; }
    void setLicenseText(const QString& text) { m_licenseText = text; }

    QLabel* extensionName() const { return m_extensionName; }
    QLabel* authorLabel() const { return m_authorLabel; }
    QLabel* extensionAuthor() const { return m_extensionAuthor; }
    QPlainTextEdit* extensionDescription() const { return m_extensionDescription; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* installButton() const { return m_installButton; }

    // Shows the dialog and waits until it closes (which discards it). True only when Install
    // closed it with the license approved: Cancel, Escape or the close button answer false even
    // when there is no license.
    bool askApproval();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void installClicked();

    ApplicationServices& m_app;
    Anchors m_anchors;
    bool m_approved = true;
    QString m_licenseText;
    QLabel* m_extensionName = nullptr;
    QLabel* m_authorLabel = nullptr;
    QLabel* m_extensionAuthor = nullptr;
    QPlainTextEdit* m_extensionDescription = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_installButton = nullptr;
};

// The desktop app's answer to the install engine: the summary before the install showed the
// descriptor's details, so only a license is asked here, in the shared license window.
class ExtensionInfoPrompter : public InstallPrompter {
public:
    explicit ExtensionInfoPrompter(ApplicationServices& app) : m_app(app) {}
    bool approve(ExtensionDetails& details) override;

private:
    ApplicationServices& m_app;
};

}  // namespace plugwell
