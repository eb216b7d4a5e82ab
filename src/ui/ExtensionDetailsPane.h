#pragma once

#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"
#include "catalogue/LoadModel.h"

class QFormLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace plugwell {

// What is known of an extension beyond its manifest: where it is installed, how it is signed and
// the CEP version it needs. Empty texts are not known yet and show as a dash.
struct ExtensionFacts {
    QString scope;
    QString signatureStatus;
    QString signer;
    QString requiredCepVersion;
    std::optional<LoadVerdict> loads;  // none until the signature is known
    QString fix;                       // what the one safe fix does; empty when there is none
    QString fixCaption;                // the fix's button ("Turn On Debug Mode…")
};

// The details of the selected extension beside the lists: name, version, bundle id, scope, folder
// (with a button that shows it in the file manager), the hosts it declares with their version
// ranges, a mark on each installed host it fits, its signature, the CEP version it needs, and
// whether each installed host it names loads it (why not, and the fix).
class ExtensionDetailsPane : public QWidget {
    Q_OBJECT

public:
    explicit ExtensionDetailsPane(QWidget* parent = nullptr);

    // Shows the extension; `hosts` are the installed hosts its declarations are matched against.
    void showExtension(const AdobeExtension& extension, const std::vector<AdobeApp>& hosts,
                       const ExtensionFacts& facts = {});
    // Shows the hint that asks for a selection.
    void clear();
    bool isShowingExtension() const;

    // The value shown in the row of that label ("Version", "Bundle ID", "Hosts", ...); for tests
    // and the screen reader's sake each value label is named after its row.
    QString value(const QString& row) const;
    QPushButton* showFolderButton() const { return m_showFolder; }
    QPushButton* fixButton() const { return m_fix; }
    // What the fix button does, in words, above it.
    QLabel* fixText() const { return m_fixText; }
    // The details scroll within it when they do not fit.
    QScrollArea* scrollArea() const { return m_scroll; }

signals:
    // The user asked for the safe fix of why the extension does not load.
    void fixRequested();

private:
    QLabel* addRow(QFormLayout* form, const QString& label, const char* name);
    void showFolder();

    QStackedLayout* m_stack = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_bundleId = nullptr;
    QLabel* m_scope = nullptr;
    QLabel* m_folder = nullptr;
    QPushButton* m_showFolder = nullptr;
    QLabel* m_hosts = nullptr;
    QLabel* m_signature = nullptr;
    QLabel* m_signer = nullptr;
    QLabel* m_requiredCep = nullptr;
    QLabel* m_loads = nullptr;
    QLabel* m_fixText = nullptr;
    QPushButton* m_fix = nullptr;
    QScrollArea* m_scroll = nullptr;
    std::optional<std::filesystem::path> m_folderPath;
};

}  // namespace plugwell
