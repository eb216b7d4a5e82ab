#include "ui/ExtensionDetailsPane.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "catalogue/Compatibility.h"
#include "ui/HostLines.h"
#include "ui/PathText.h"

namespace plugwell {

namespace {

const QString kUnknown = QStringLiteral("—");

QString orUnknown(const QString& text) {
    return text.isEmpty() ? kUnknown : text;
}

// A label that shows as much of its text as fits, the whole text in its tooltip.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text) {
        m_full = text;
        setToolTip(text);
        setAccessibleDescription(text);
        refit();
    }
    QString fullText() const { return m_full; }
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    void refit() { setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, width())); }
    QString m_full;
};

// What stops it everywhere first, then one line per installed host it names: loads, or why not
// and the fix.
QString loadText(const LoadVerdict& verdict) {
    QStringList lines;
    const auto why = [](const LoadProblem& problem) {
        return QStringLiteral("%1 %2").arg(QString::fromStdString(problem.message),
                                           QString::fromStdString(problem.fix));
    };
    for (const LoadProblem& problem : verdict.reasons) {
        lines.append(ExtensionDetailsPane::tr("Loads nowhere: %1").arg(why(problem)));
    }
    for (const HostLoad& host : verdict.hosts) {
        const QString name = QString::fromStdString(host.host.name) + QStringLiteral(" (") +
                             QString::fromStdString(host.host.version) + QLatin1Char(')');
        if (host.loads) {
            lines.append(ExtensionDetailsPane::tr("%1: loads").arg(name));
        } else if (!host.reasons.empty()) {
            lines.append(
                ExtensionDetailsPane::tr("%1: does not load. %2").arg(name, why(host.reasons.front())));
        }
    }
    return lines.isEmpty() ? ExtensionDetailsPane::tr("no installed host application names it")
                           : lines.join(QLatin1Char('\n'));
}

}  // namespace

ExtensionDetailsPane::ExtensionDetailsPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ExtensionDetails"));
    setAccessibleName(tr("Extension details"));
    m_stack = new QStackedLayout(this);

    m_hint = new QLabel(tr("Select an extension to see its details."), this);
    m_hint->setObjectName(QStringLiteral("DetailsHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_hint->setEnabled(false);  // drawn in the placeholder's quiet colour
    m_stack->addWidget(m_hint);

    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(4, 0, 0, 0);
    m_name = new QLabel(page);
    m_name->setObjectName(QStringLiteral("DetailsName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont title = m_name->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.25);
    m_name->setFont(title);
    column->addWidget(m_name);

    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    m_version = addRow(form, tr("Version"), "DetailsVersion");
    m_bundleId = addRow(form, tr("Bundle ID"), "DetailsBundleId");
    m_scope = addRow(form, tr("Scope"), "DetailsScope");

    auto* folderBox = new QWidget(page);
    auto* folderColumn = new QVBoxLayout(folderBox);
    folderColumn->setContentsMargins(0, 0, 0, 0);
    folderColumn->setSpacing(2);
    m_folder = new ElidedLabel(folderBox);
    m_folder->setObjectName(QStringLiteral("DetailsFolder"));
    m_folder->setAccessibleName(tr("Folder"));
    m_folder->setTextFormat(Qt::PlainText);
#if defined(Q_OS_MACOS)
    m_showFolder = new QPushButton(tr("Show in Finder"), folderBox);
#else
    m_showFolder = new QPushButton(tr("Show in File Manager"), folderBox);
#endif
    m_showFolder->setObjectName(QStringLiteral("ShowFolderButton"));
    m_showFolder->setAccessibleName(m_showFolder->text());
    m_showFolder->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    folderColumn->addWidget(m_folder);
    folderColumn->addWidget(m_showFolder, 0, Qt::AlignLeft);
    form->addRow(tr("Folder"), folderBox);

    m_hosts = addRow(form, tr("Hosts"), "DetailsHosts");
    m_signature = addRow(form, tr("Signature"), "DetailsSignature");
    m_signer = addRow(form, tr("Signer"), "DetailsSigner");
    m_requiredCep = addRow(form, tr("Needs CEP"), "DetailsRequiredCep");
    m_loads = addRow(form, tr("Loads"), "DetailsLoads");
    m_fix = new QPushButton(page);
    m_fix->setObjectName(QStringLiteral("FixButton"));
    m_fix->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_fix->hide();
    form->addRow(QString(), m_fix);
    connect(m_fix, &QPushButton::clicked, this, &ExtensionDetailsPane::fixRequested);
    column->addLayout(form);
    column->addStretch(1);
    m_stack->addWidget(page);

    connect(m_showFolder, &QPushButton::clicked, this, &ExtensionDetailsPane::showFolder);
    clear();
}

QLabel* ExtensionDetailsPane::addRow(QFormLayout* form, const QString& label, const char* name) {
    auto* value = new QLabel(this);
    value->setObjectName(QString::fromLatin1(name));
    value->setAccessibleName(label);
    // Manifest texts are shown as they stand, never as markup.
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(label, value);
    return value;
}

void ExtensionDetailsPane::showExtension(const AdobeExtension& extension, const std::vector<AdobeApp>& hosts,
                                         const ExtensionFacts& facts) {
    m_name->setText(orUnknown(QString::fromStdString(extension.name)));
    m_name->setAccessibleName(m_name->text());
    m_version->setText(orUnknown(QString::fromStdString(extension.version)));
    m_bundleId->setText(orUnknown(QString::fromStdString(extension.bundleId)));
    m_scope->setText(orUnknown(facts.scope));
    m_folderPath = extension.path;
    static_cast<ElidedLabel*>(m_folder)->setFullText(extension.path ? toQString(*extension.path) : kUnknown);
    m_showFolder->setEnabled(extension.path.has_value());

    // One line per host application, with whether it loads there; the codes in the tooltip.
    const QList<HostLine> lines =
        hostLines(extension.hostApps, hosts, facts.loads ? &*facts.loads : nullptr, HostTense::Installed);
    m_hosts->setText(lines.isEmpty() ? tr("none declared") : joinedText(lines));
    m_hosts->setToolTip(joinedToolTip(lines));

    m_signature->setText(orUnknown(facts.signatureStatus));
    m_signer->setText(orUnknown(facts.signer));
    m_requiredCep->setText(orUnknown(facts.requiredCepVersion));
    m_loads->setText(facts.loads ? loadText(*facts.loads) : tr("checking…"));
    m_fix->setText(facts.fix);
    m_fix->setToolTip(facts.fix);
    m_fix->setAccessibleName(facts.fix);
    m_fix->setVisible(!facts.fix.isEmpty());
    m_stack->setCurrentIndex(1);
}

void ExtensionDetailsPane::clear() {
    m_folderPath.reset();
    m_stack->setCurrentIndex(0);
}

bool ExtensionDetailsPane::isShowingExtension() const {
    return m_stack->currentIndex() == 1;
}

QString ExtensionDetailsPane::value(const QString& row) const {
    for (const QLabel* label :
         {m_version, m_bundleId, m_scope, m_hosts, m_signature, m_signer, m_requiredCep, m_loads}) {
        if (label->accessibleName() == row) {
            return label->text();
        }
    }
    if (row == tr("Name")) {
        return m_name->text();
    }
    if (row == tr("Folder")) {
        return static_cast<const ElidedLabel*>(m_folder)->fullText();
    }
    return {};
}

void ExtensionDetailsPane::showFolder() {
    if (m_folderPath) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(*m_folderPath)));
    }
}

}  // namespace plugwell
