#include "ui/DownloadController.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>
#include <climits>

#include "platform/TemporaryFolder.h"
#include "ui/InstallController.h"
#include "ui/MessageBox.h"
#include "ui/PackageDownloader.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// "Lumatone" for ".../Lumatone.zxp": what the user knows the download by.
QString extensionName(const QUrl& address) {
    QString name = address.fileName();
    if (name.endsWith(QLatin1String(".zxp"), Qt::CaseInsensitive)) {
        name.chop(4);
    }
    return name.isEmpty() ? DownloadController::tr("the extension") : name;
}

}  // namespace

DownloadController::DownloadController(QWidget& window, QStatusBar& statusBar, QProgressBar* busyBar,
                                       InstallController& installs, EngineAccess engine)
    : m_window(window),
      m_statusBar(statusBar),
      m_busyBar(busyBar),
      m_installs(installs),
      m_engine(std::move(engine)),
      m_downloader(std::make_unique<PackageDownloader>()) {
    // A download runs while the window stays usable: its progress and Cancel live in the status bar.
    m_status = new QLabel(&window);
    m_status->setObjectName(QStringLiteral("DownloadStatus"));
    m_status->setAccessibleName(tr("Download status"));
    m_bar = new QProgressBar(&window);
    m_bar->setObjectName(QStringLiteral("DownloadProgress"));
    m_bar->setAccessibleName(tr("Download progress"));
    m_bar->setTextVisible(false);
    m_bar->setMaximumWidth(160);
    m_cancel = new QPushButton(tr("Cancel"), &window);
    m_cancel->setObjectName(QStringLiteral("DownloadCancel"));
    m_cancel->setAccessibleName(tr("Cancel the download"));
    m_statusBar.addWidget(m_status, 1);
    m_statusBar.addPermanentWidget(m_bar);
    m_statusBar.addPermanentWidget(m_cancel);
    m_statusBar.setSizeGripEnabled(false);
    m_statusBar.hide();
    connect(m_cancel, &QPushButton::clicked, this, &DownloadController::cancel);

    connect(m_downloader.get(), &PackageDownloader::fileReceived, this,
            [this](const QString& /*url*/, int status, const fs::path& file) {
                fileReceived(status, file, m_downloader->takeReceivedFolder());
            });
    connect(m_downloader.get(), &PackageDownloader::error, this, &DownloadController::failed);
    connect(m_downloader.get(), &PackageDownloader::receivingProgressed, this,
            &DownloadController::receivingProgressed);
}

DownloadController::~DownloadController() = default;

bool DownloadController::isDownloading() const {
    return m_downloader->isDownloading();
}

void DownloadController::addCaCertificate(const QSslCertificate& certificate) {
    m_downloader->addCaCertificate(certificate);
}

void DownloadController::downloadAndInstall(const QString& url) {
    // One download at a time; the bar goes on showing the one under way.
    if (m_downloader->isDownloading()) {
        QApplication::beep();
        return;
    }
    // Asked first: what comes, from where, and where it goes until it is installed.
    const QUrl address(url);
    const QString name = extensionName(address);
    m_name = name;
    const MessageBox::Request question{
        QMessageBox::Question,
        tr("Download %1?").arg(name),
        tr("Download %1?").arg(name),
        tr("Download"),
        true,
        tr("Plugwell downloads %1 from %2 into a private temporary folder, then shows what installing it "
           "would do and asks before anything is installed. Its size is shown while it downloads.")
            .arg(address.fileName().isEmpty() ? name : address.fileName(), address.host()),
    };
    if (MessageBox::show(&m_window, question) != MessageBox::Answer::Action) {
        return;
    }
    if (m_downloader->start(url, m_engine()->folders().temporary)) {
        m_busyBar->show();
        m_status->setText(tr("Downloading %1…").arg(name));
        m_status->setProperty("fileName", name);
        m_bar->setRange(0, 0);
        m_statusBar.show();
    }
}

void DownloadController::receivingProgressed(qint64 received, qint64 total) {
    if (!m_downloader->isDownloading()) {
        return;
    }
    const QString name = m_status->property("fileName").toString();
    if (total <= 0) {
        // An unknown size keeps the busy bar and tells what came so far.
        m_status->setText(tr("Downloading %1, %2 received").arg(name, QLocale().formattedDataSize(received)));
        return;
    }
    const int percent = static_cast<int>(std::min(received, total) * 100 / total);
    m_status->setText(
        tr("Downloading %1, %2% of %3").arg(name).arg(percent).arg(QLocale().formattedDataSize(total)));
    m_bar->setRange(0, 100);
    m_bar->setValue(percent);
    // The bar counts in int: large files are counted in coarser steps.
    while (total > INT_MAX) {
        total >>= 10;
        received >>= 10;
    }
    m_busyBar->setMaximum(static_cast<int>(total));
    m_busyBar->setValue(static_cast<int>(std::min(received, total)));
}

void DownloadController::fileReceived(int status, const fs::path& file,
                                      std::unique_ptr<TemporaryFolder> folder) {
    resetProgress();
    if (status != 200) {
        // An error page is not the package: told like any failed download, and removed with its folder.
        failed(tr("the server answered with HTTP status %1").arg(status));
        return;
    }
    m_installs.add(file, std::move(folder));
}

void DownloadController::failed(const QString& error) {
    resetProgress();
    // The extension in the headline; the server's and the system's words in the details.
    MessageBox::show(&m_window, {QMessageBox::Warning, tr("Download failed"),
                                 tr("%1 could not be downloaded.").arg(m_name), tr("OK"), false,
                                 tr("Please check your internet connection and try again later.") +
                                     QStringLiteral("\n\n") + tr("Details: %1").arg(error)});
}

void DownloadController::cancel() {
    // The user's own choice: the partial file goes with its folder, and nothing more is said.
    m_downloader->cancel();
    resetProgress();
}

void DownloadController::resetProgress() {
    m_busyBar->setRange(0, 0);
    m_busyBar->setValue(0);
    m_busyBar->hide();
    m_statusBar.hide();
    m_status->clear();
}

}  // namespace plugwell
