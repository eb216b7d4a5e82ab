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
// before Install closes it. One shared instance (ApplicationServices::ExtensionInfo), discarded
// when closed.
class ExtensionInfo : public QDialog {
    Q_OBJECT

public:
    // The license window comes from `app`.
    ExtensionInfo(ApplicationServices& app, QWidget* parent);

    // Whether the license agreement is approved; true when there is none.
    bool Approved = true;
    QString licenseText;

    QLabel* ExtensionName() const { return m_extensionName; }
    QLabel* Label1() const { return m_label1; }
    QLabel* ExtensionAuthor() const { return m_extensionAuthor; }
    QPlainTextEdit* ExtensionDescription() const { return m_extensionDescription; }
    // "Cencel" as the object has always been named; scripts and tests find it by that name.
    QPushButton* CencelButton() const { return m_cencelButton; }
    QPushButton* InstallButton1() const { return m_installButton1; }

    void InstallButton1_Action();
    void CencelButton_Action();
    // Shows the dialog and waits until it closes (which discards it). True only when Install
    // closed it with the license approved: Cancel, Escape or the close button answer false even
    // when there is no license.
    bool Approve();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ApplicationServices& m_app;
    Anchors m_anchors;
    QLabel* m_extensionName = nullptr;
    QLabel* m_label1 = nullptr;
    QLabel* m_extensionAuthor = nullptr;
    QPlainTextEdit* m_extensionDescription = nullptr;
    QPushButton* m_cencelButton = nullptr;
    QPushButton* m_installButton1 = nullptr;
};

// The desktop app's answer to the install engine: the shared information dialog, filled from the
// descriptor's details.
class ExtensionInfoPrompter : public InstallPrompter {
public:
    explicit ExtensionInfoPrompter(ApplicationServices& app) : m_app(app) {}
    bool Approve(ExtensionDetails& details) override;

private:
    ApplicationServices& m_app;
};

}  // namespace plugwell
