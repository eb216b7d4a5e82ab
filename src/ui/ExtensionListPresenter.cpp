/*
 * Keeps the host list, the extension list and the details pane in step with the engine's discovery
 * passes. Each row carries a tag that indexes m_hosts or m_installedExtensions, so a listing
 * replaces the records and rebuilds the rows together, and every lookup checks the tag against the
 * vector. fillExtensions hands the listed folders to SignatureScan, whose reports come back
 * through signatureVerified into m_signatures and the rows. factsFor combines those reports with
 * the load state read at listing time to describe the selection and offer a fix. fixSelected runs
 * that fix through the operation runner and lists again when it finishes.
 */
#include "ui/ExtensionListPresenter.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QSettings>
#include <QStyle>
#include <QTreeWidgetItem>

#include <algorithm>
#include <exception>

#include "catalogue/ExtensionCatalogue.h"
#include "ui/ExtensionDetailsPane.h"
#include "ui/InstallSummary.h"
#include "ui/ListBox.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"
#include "ui/SignatureScan.h"

namespace plugwell {

ExtensionListPresenter::ExtensionListPresenter(const Views& views, EngineAccess engine, QObject* parent)
    : QObject(parent),
      m_views(views),
      m_engine(std::move(engine)),
      m_signatureScan(std::make_unique<SignatureScan>()) {
    // textChanged's text argument is dropped, and each edit only hides or shows rows already
    // listed; no discovery pass runs.
    connect(m_views.search, &QLineEdit::textChanged, this, &ExtensionListPresenter::applySearch);
    connect(m_views.details, &ExtensionDetailsPane::fixRequested, this, &ExtensionListPresenter::fixSelected);
    connect(m_signatureScan.get(), &SignatureScan::verified, this,
            &ExtensionListPresenter::signatureVerified);
}

ExtensionListPresenter::~ExtensionListPresenter() = default;

void ExtensionListPresenter::listHosts() {
    ListBox* products = m_views.products;
    m_views.busyBar->show();
    // The rows built below are tagged with indexes into this new vector, so the old rows must not
    // outlive it.
    m_hosts = m_engine()->hosts();
    products->clear();
    // The pinned row is always row 0, which is why the bold font goes on topLevelItem(0).
    products->addRow({tr("All extensions")}, ListBox::kPinnedTag);
    QFont bold = products->font();
    bold.setBold(true);
    products->topLevelItem(0)->setFont(0, bold);
    for (std::size_t i = 0; i < m_hosts.size(); ++i) {
        // Tag i is the host's index: the third host gets tag 2, and selectedHost maps it back.
        products->addRow({QString::fromStdString(m_hosts[i].name)}, static_cast<int>(i));
    }
    if (m_hosts.empty()) {
        // Where the hosts would be: a note, which cannot be selected.
        products->addRow({tr("No Adobe application found")}, kNoteTag);
        // With no hosts, the pinned row is row 0 and the note is row 1. kNoteTag is negative, so
        // selectedHost would reject it even if it were selected.
        QTreeWidgetItem* note = products->topLevelItem(1);
        note->setFlags(Qt::NoItemFlags);
        note->setToolTip(0, tr("No Adobe application that runs extensions is installed on this computer."));
    }
    m_views.busyBar->hide();
    updatePlaceholder();
    // Forces a draw now rather than waiting for the event loop.
    products->window()->repaint();
}

void ExtensionListPresenter::listExtensions(const std::string& code) {
    fillExtensions(code);
}

// std::nullopt lists every extension, and a code lists only those whose hasApp accepts it.
void ExtensionListPresenter::fillExtensions(const std::optional<std::string>& code) {
    ListBox* list = m_views.extensions;
    m_views.busyBar->show();
    // Lets the bar be drawn before the scan; user input waits, so nothing re-enters the listing.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Both folders: the shared one's first, then the user's; each row says which.
    const std::shared_ptr<const Engine> engine = m_engine();
    // What an install stopped half-way left is put right before the folders are read, and told.
    QStringList settled;
    // Each repaired install gives one line of a single message, so several repairs are reported in
    // one box.
    for (const Warning& done : engine->finishInterruptedInstalls()) {
        settled << QString::fromStdString(done.message);
    }
    if (!settled.isEmpty()) {
        MessageBox::show(list->window(), {QMessageBox::Information,
                                          tr("An interrupted install was put right"),
                                          settled.join(QLatin1Char('\n')),
                                          tr("OK"),
                                          false,
                                          {}});
    }
    try {
        m_loadMachine = engine->loadMachine();
    } catch (const std::exception&) {
        // With no load machine, factsFor and markIfLoadsNowhere leave load verdicts and fixes out.
        m_loadMachine.reset();  // told below, where the listing fails the same way
    }
    try {
        m_installedExtensions = engine->extensions(VendorExtensions::Shown);
        // The vendor's own are left out unless asked for, or installed in this session.
        std::erase_if(m_installedExtensions, [this](const AdobeExtension& extension) {
            // An extension is dropped only when all three hold: vendor extensions are hidden, its
            // bundle id is the vendor's, and its folder was not installed this session. A vendor
            // extension installed a moment ago therefore stays listed.
            return !m_showVendor && isVendorBundleId(extension.bundleId) &&
                   !(extension.path && std::find(m_installedHere.begin(), m_installedHere.end(),
                                                 *extension.path) != m_installedHere.end());
        });
    } catch (const Failure& failure) {
        // A folder that cannot be listed safely (a user folder linked out of the home folder) is
        // told once per listing; the window stays usable.
        m_installedExtensions.clear();
        MessageBox::show(list->window(), {QMessageBox::Warning, tr("Extensions cannot be listed"),
                                          QString::fromStdString(failure.message()), tr("OK"), false,
                                          QString::fromStdString(failure.details())});
    }
    // Rows and reports both belong to one listing, so they are emptied together before the new
    // rows go in.
    list->clear();
    m_signatures.clear();
    std::vector<AdobeExtension> listed;
    for (std::size_t i = 0; i < m_installedExtensions.size(); ++i) {
        const AdobeExtension& extension = m_installedExtensions[i];
        // Tags are indexes into m_installedExtensions, not row positions. If only extensions 0 and
        // 2 match, rows 0 and 1 carry tags 0 and 2.
        if (code && !extension.hasApp(*code)) {
            continue;
        }
        // The signature column starts at "…" for a folder awaiting its report and "—" for an
        // extension with no folder, which is never scanned.
        list->addRow({QString::fromStdString(extension.name), QString::fromStdString(extension.version),
                      extension.scope == ExtensionScope::User ? tr("Only me") : tr("All users"),
                      extension.path ? QStringLiteral("…") : QStringLiteral("—")},
                     static_cast<int>(i));
        // Only extensions with a folder are scanned, because reports are matched back to rows by
        // folder path.
        if (extension.path) {
            listed.push_back(extension);
        }
    }
    // Verified off this thread: the list shows now, the signature column fills in.
    m_signatureScan->start(engine, std::move(listed));
    m_views.busyBar->hide();
    // The search filter runs before selectPlaced, and after the busy bar is hidden.
    applySearch();
    selectPlaced();
    emit listingDone();
}

// Selects the first row whose folder is one of m_toSelect. m_toSelect is emptied on every path, so
// only one listing acts on it.
void ExtensionListPresenter::selectPlaced() {
    if (m_toSelect.empty()) {
        return;
    }
    ListBox* list = m_views.extensions;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        const int tag = row->data(0, Qt::UserRole).toInt();
        // Rows such as the pinned row or the note carry negative tags and are skipped here.
        if (tag < 0 || static_cast<std::size_t>(tag) >= m_installedExtensions.size()) {
            continue;
        }
        const std::optional<std::filesystem::path>& path =
            m_installedExtensions[static_cast<std::size_t>(tag)].path;
        if (path && std::find(m_toSelect.begin(), m_toSelect.end(), *path) != m_toSelect.end()) {
            m_toSelect.clear();
            list->setCurrentItem(row);
            list->scrollToItem(row);
            return;
        }
    }
    m_toSelect.clear();  // not listed (not an extension folder): nothing to select
}

void ExtensionListPresenter::showInstalled(const std::vector<std::filesystem::path>& placed) {
    // Appending keeps these folders past the vendor filter for the rest of the session.
    m_installedHere.insert(m_installedHere.end(), placed.begin(), placed.end());
    m_toSelect = placed;
    // Clearing the field fires textChanged, which re-runs applySearch on the current rows.
    m_views.search->clear();
    if (!allExtensionsSelected()) {
        // Choosing the row lists its extensions, through the window's selection handler.
        m_views.products->setCurrentItem(m_views.products->rowWithTag(ListBox::kPinnedTag));
    }
    // When the selection change has already run a listing, selectPlaced has emptied m_toSelect,
    // and this second pass is skipped.
    if (!m_toSelect.empty()) {
        fillExtensions(std::nullopt);
    }
}

void ExtensionListPresenter::followVendorItem(QAction& item) {
    // The choice is remembered from one start to the next.
    const QString key = QStringLiteral("view/showVendorExtensions");
    // The item is checked before toggled is connected, so restoring the setting writes nothing
    // back. The default is off.
    item.setChecked(QSettings().value(key, false).toBool());
    // Called directly because setChecked emitted nothing to a handler yet.
    setShowVendorExtensions(item.isChecked());
    connect(&item, &QAction::toggled, this, [this, key](bool on) {
        QSettings().setValue(key, on);
        setShowVendorExtensions(on);
    });
}

void ExtensionListPresenter::setShowVendorExtensions(bool shown) {
    // Toggling to the value already in force does not start a discovery pass.
    if (shown == m_showVendor) {
        return;
    }
    m_showVendor = shown;
    relistSelection();
}

void ExtensionListPresenter::relistSelection() {
    // When neither the pinned row nor a host is selected, nothing is listed and the old rows stay.
    if (allExtensionsSelected()) {
        fillExtensions(std::nullopt);
    } else if (const AdobeApp* host = selectedHost()) {
        // A copy: the listing lets events run, and nothing may pull the record from under it.
        const std::string code = host->signature;
        listExtensions(code);
    }
}

bool ExtensionListPresenter::showSelectedProduct() {
    const bool chosen = allExtensionsSelected() || selectedHost() != nullptr;
    if (chosen) {
        relistSelection();
    } else {
        m_views.extensions->clear();
        updatePlaceholder();
    }
    // Runs on both paths; after the list is cleared, selectedExtension is null and the pane
    // empties.
    showSelectedDetails();
    return chosen;
}

const AdobeApp* ExtensionListPresenter::selectedHost() const {
    const std::optional<int> tag = m_views.products->selectedTag();
    // Negative tags (the pinned row, the note) and stale indexes give no host. The pointer is
    // valid only until the next listHosts.
    if (!tag || *tag < 0 || static_cast<std::size_t>(*tag) >= m_hosts.size()) {
        return nullptr;
    }
    return &m_hosts[static_cast<std::size_t>(*tag)];
}

bool ExtensionListPresenter::allExtensionsSelected() const {
    // An empty selection is std::nullopt, which never equals kPinnedTag.
    return m_views.products->selectedTag() == ListBox::kPinnedTag;
}

const AdobeExtension* ExtensionListPresenter::selectedExtension() const {
    const std::optional<int> tag = m_views.extensions->selectedTag();
    if (!tag || *tag < 0 || static_cast<std::size_t>(*tag) >= m_installedExtensions.size()) {
        return nullptr;
    }
    return &m_installedExtensions[static_cast<std::size_t>(*tag)];
}

void ExtensionListPresenter::applySearch() {
    ListBox* list = m_views.extensions;
    // Trimmed, so a search of only spaces shows every row.
    const QString words = m_views.search->text().trimmed();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        const int tag = row->data(0, Qt::UserRole).toInt();
        bool shown = true;
        if (!words.isEmpty() && tag >= 0 && static_cast<std::size_t>(tag) < m_installedExtensions.size()) {
            const AdobeExtension& extension = m_installedExtensions[static_cast<std::size_t>(tag)];
            // Case-insensitive substring match on name or bundle id: "grid" matches a name
            // "GridMaker".
            shown = QString::fromStdString(extension.name).contains(words, Qt::CaseInsensitive) ||
                    QString::fromStdString(extension.bundleId).contains(words, Qt::CaseInsensitive);
        }
        row->setHidden(!shown);
        if (!shown && row->isSelected()) {
            row->setSelected(false);  // a hidden row is not the one the commands act on
        }
    }
    updatePlaceholder();
}

void ExtensionListPresenter::updatePlaceholder() {
    QString hint;
    // The cases are checked in order: visible rows need no hint, then no product chosen, then rows
    // all hidden by the search, then an empty host, then an empty full list.
    if (m_views.extensions->visibleRowCount() > 0) {
        hint.clear();
    } else if (!m_views.products->selectedTag()) {
        hint = tr("Choose a product, or drop a .zxp here");
    } else if (m_views.extensions->topLevelItemCount() > 0) {
        hint = tr("No extension matches “%1”.").arg(m_views.search->text().trimmed());
    } else if (const AdobeApp* host = selectedHost()) {
        hint = tr("No extensions for %1 yet.\nDrop a .zxp here to install one.")
                   .arg(QString::fromStdString(host->name));
    } else {
        hint =
            tr("Plugwell installs extensions for Adobe applications from .zxp packages: drop one here, "
               "or choose Install…, to add your first.");
        // The note about missing hosts is added only to the full-list hint, the one seen when
        // nothing has been installed yet.
        if (m_hosts.empty()) {
            hint += QStringLiteral("\n\n") +
                    tr("No Adobe application is installed on this computer, so extensions will not load "
                       "until one is.");
        }
    }
    m_views.extensions->setPlaceholderText(hint);
}

ExtensionFacts ExtensionListPresenter::factsFor(const AdobeExtension& extension) const {
    ExtensionFacts facts;
    facts.scope = scopeText(extension.scope);
    facts.requiredCepVersion = QString::fromStdString(extension.requiredRuntime);
    if (extension.path) {
        // No report yet means the scan is still running for this folder.
        const auto found = m_signatures.constFind(toQString(*extension.path));
        if (found == m_signatures.constEnd()) {
            facts.signatureStatus = tr("checking…");
        } else {
            const SignatureReport& report = *found;
            facts.signatureStatus = QString::fromStdString(std::string(signatureStatusName(report.status)));
            if (report.status == SignatureStatus::Unsigned) {
                facts.signatureStatus += tr(" (hosts load it only with debug mode on)");
            } else if (!report.mismatched.empty() || !report.unlisted.empty()) {
                QStringList files;
                for (const std::string& file : report.mismatched) {
                    files.append(QString::fromStdString(file));
                }
                for (const std::string& file : report.unlisted) {
                    files.append(QString::fromStdString(file));
                }
                // At most three files are named, mismatched ones first: five files give "a, b, c
                // and 2 more".
                facts.signatureStatus +=
                    tr(": %1").arg(files.mid(0, 3).join(QStringLiteral(", "))) +
                    (files.size() > 3 ? tr(" and %1 more").arg(files.size() - 3) : QString());
            } else if (!report.reason.empty()) {
                facts.signatureStatus += tr(": %1").arg(QString::fromStdString(report.reason));
            }
            facts.signer = QString::fromStdString(report.signer);
            // A load verdict needs both the signature report and the load machine read at listing
            // time.
            if (m_loadMachine) {
                // A folder removed or changed meanwhile is judged at the next listing.
                try {
                    facts.loads = m_engine()->loadsOf(extension, report, *m_loadMachine);
                } catch (const std::exception&) {
                    facts.loads.reset();
                }
                // A fix is looked for only when the verdict says the extension does not load.
                if (facts.loads && !facts.loads->loads()) {
                    if (const std::optional<LoadFix> fix = fixFor(extension)) {
                        facts.fix = QString::fromStdString(fix->description);
                        // Any kind other than DebugMode or NestedFolder gets the rename caption.
                        facts.fixCaption = fix->kind == LoadFix::Kind::DebugMode ? tr("&Turn On Debug Mode…")
                                           : fix->kind == LoadFix::Kind::NestedFolder ? tr("&Move Folder Up…")
                                                                                      : tr("&Rename Folder…");
                    }
                }
            }
        }
    }
    return facts;
}

// Called for each folder as the scan finishes it, in whatever order the reports arrive.
void ExtensionListPresenter::signatureVerified(const QString& folder, const SignatureReport& report) {
    ListBox* list = m_views.extensions;
    m_signatures.insert(folder, report);
    // Every row is searched, because a row's position tells nothing about its tag.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        const int tag = row->data(0, Qt::UserRole).toInt();
        if (tag < 0 || static_cast<std::size_t>(tag) >= m_installedExtensions.size()) {
            continue;
        }
        const AdobeExtension& extension = m_installedExtensions[static_cast<std::size_t>(tag)];
        if (extension.path && toQString(*extension.path) == folder) {
            row->setText(SignatureColumn,
                         QString::fromStdString(std::string(signatureStatusName(report.status))));
            row->setToolTip(SignatureColumn, signatureText(report));
            markIfLoadsNowhere(row, extension, report);
        }
    }
    // The details pane is redrawn only when the report is for the selected folder, replacing
    // "checking…".
    if (const AdobeExtension* selected = selectedExtension();
        selected != nullptr && selected->path && toQString(*selected->path) == folder) {
        showSelectedDetails();
    }
}

void ExtensionListPresenter::markIfLoadsNowhere(QTreeWidgetItem* row, const AdobeExtension& extension,
                                                const SignatureReport& report) const {
    if (!m_loadMachine) {
        return;
    }
    LoadVerdict verdict;
    try {
        verdict = m_engine()->loadsOf(extension, report, *m_loadMachine);
    } catch (const std::exception&) {
        return;  // a folder removed or changed meanwhile is judged at the next listing
    }
    if (verdict.loadsAnywhere()) {
        return;
    }
    // The reason shown is the one that stops every host; failing that, the first host's first
    // reason; failing that, none.
    const LoadProblem* why = verdict.stopsEverywhere() != nullptr ? verdict.stopsEverywhere()
                             : !verdict.hosts.empty() && !verdict.hosts.front().reasons.empty()
                                 ? &verdict.hosts.front().reasons.front()
                                 : nullptr;
    const QString text = tr("No installed host application loads it") +
                         (why ? QStringLiteral(": ") + QString::fromStdString(why->message) : QString());
    row->setIcon(0, row->treeWidget()->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    row->setToolTip(0, text);
    row->setData(0, Qt::AccessibleDescriptionRole, text);
}

// Returns the first folder fix the engine does not refuse, else the debug-mode fix, else nothing.
// Any exception also yields nothing, so no fix is offered.
std::optional<LoadFix> ExtensionListPresenter::fixFor(const AdobeExtension& extension) const {
    if (!extension.path) {
        return std::nullopt;
    }
    try {
        const std::shared_ptr<const Engine> engine = m_engine();
        std::vector<Diagnosis> diagnoses =
            engine->diagnose(extension.path->filename().string(), VendorExtensions::Shown);
        // Diagnosis goes by folder name, which can match folders elsewhere, so only those at this
        // extension's own path are kept.
        diagnoses.erase(std::remove_if(diagnoses.begin(), diagnoses.end(),
                                       [&](const Diagnosis& d) { return d.path != *extension.path; }),
                        diagnoses.end());
        for (const LoadFix& fix : engine->folderFixes(diagnoses)) {
            if (fix.refusal.empty()) {
                return fix;
            }
        }
        return engine->debugModeFix(diagnoses);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ExtensionListPresenter::fixSelected() {
    const AdobeExtension* extension = selectedExtension();
    if (extension == nullptr) {
        return;
    }
    // The fix is worked out again at click time, from the folder as it is now.
    const std::optional<LoadFix> fix = fixFor(*extension);
    if (!fix) {
        return;
    }
    QWidget* window = m_views.extensions->window();
    // An extension with an empty name is named by its bundle id.
    const QString name =
        QString::fromStdString(extension->name.empty() ? extension->bundleId : extension->name);
    if (MessageBox::show(window, {QMessageBox::Question, tr("Fix %1?").arg(name), tr("Fix %1?").arg(name),
                                  tr("Fix"), true, QString::fromStdString(fix->description)}) !=
        MessageBox::Answer::Action) {
        return;
    }
    // Relists after success, failure and cancel alike, so the rows show the folder's state after
    // the attempt.
    const auto tell = [this, window](const Outcome& outcome) {
        if (outcome.succeeded()) {
            MessageBox::show(window,
                             {QMessageBox::Information, tr("Fixed"), QString::fromStdString(outcome.message),
                              tr("OK"), false, tr("Restart the host applications for it to take effect.")});
        } else if (outcome.status != Outcome::Status::Cancelled) {
            MessageBox::show(window,
                             {QMessageBox::Warning, tr("Not fixed"), QString::fromStdString(outcome.message),
                              tr("OK"), false, QString::fromStdString(outcome.details)});
        }
        relistSelection();
    };
    // A fix of the shared folder runs a privileged script: off this thread, so the window draws
    // while the password is asked and the script runs.
    BackgroundJob::Work work = [engine = m_engine(), fix = *fix] { return engine->fix(fix); };
    if (m_runOperation) {
        m_runOperation(tr("Fixing %1…").arg(name), std::move(work), tell);
    } else {
        // With no runner set, the fix runs to the end on this thread before the outcome is
        // reported.
        tell(work());
    }
}

bool ExtensionListPresenter::isVerifyingSignatures() const {
    return m_signatureScan->isRunning();
}

void ExtensionListPresenter::showSelectedDetails() {
    // The facts are recomputed on each call, so they reflect the reports and load state held now.
    if (const AdobeExtension* extension = selectedExtension()) {
        m_views.details->showExtension(*extension, m_hosts, factsFor(*extension));
    } else {
        m_views.details->clear();
    }
}

}  // namespace plugwell
