#include <QApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QSslCertificate>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <exception>

#include "app/PathText.h"
#include "platform/WellKnownFolders.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowDownload.h"
#include "ui/MessageBox.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

constexpr int kDownloadTimeoutMilliseconds = 60'000;

// The last "/" field of the URL's path, decoded, when it is a plain file name; empty otherwise.
QString downloadFileName(const QUrl& url) {
    QString name = url.fileName(QUrl::FullyDecoded);
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QChar(0))) {
        return {};
    }
    return name;
}

}  // namespace

QSslConfiguration& MainWindow::downloadSsl() {
    if (!m_downloadSsl) {
        m_downloadSsl = QSslConfiguration::defaultConfiguration();
        // The server's certificate is always checked (the download is installed as root).
        m_downloadSsl->setPeerVerifyMode(QSslSocket::VerifyPeer);
    }
    return *m_downloadSsl;
}

void MainWindow::addDownloadCaCertificate(const QSslCertificate& certificate) {
    downloadSsl().addCaCertificate(certificate);
}

void MainWindow::DownloadAndInstall(const QString& url) {
    // One download at a time; the bar goes on showing the one under way.
    if (m_download != nullptr) {
        QApplication::beep();
        return;
    }
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        address.host().isEmpty()) {
        Downloader_Error(tr("%1 is not an HTTPS address.").arg(url));
        return;
    }
    const QString name = downloadFileName(address);
    if (name.isEmpty()) {
        Downloader_Error(tr("%1 names no file to download.").arg(url));
        return;
    }

    auto download = std::make_unique<Download>();
    download->url = url;
    try {
        download->folder =
            std::make_unique<TemporaryFolder>(m_aem->folders().temporary, "plugwell-download-");
    } catch (const std::exception& error) {
        Downloader_Error(QString::fromStdString(error.what()));
        return;
    }
    download->file = download->folder->path() / toPath(name);
    download->output.setFileName(toQString(download->file));
    if (!download->output.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        Downloader_Error(download->output.errorString());
        return;
    }

    QNetworkRequest request(address);
    request.setTransferTimeout(kDownloadTimeoutMilliseconds);
    request.setSslConfiguration(downloadSsl());
    QNetworkReply* reply = m_downloader.get(request);
    download->reply = reply;
    m_download = std::move(download);
    connect(reply, &QNetworkReply::readyRead, this, &MainWindow::writeReceived);
    connect(reply, &QNetworkReply::finished, this, &MainWindow::downloadFinished);
    m_progress->show();
}

void MainWindow::writeReceived() {
    Download* download = m_download.get();
    if (download == nullptr || download->reply == nullptr || !download->writeError.isEmpty()) {
        return;
    }
    const QByteArray data = download->reply->readAll();
    if (data.isEmpty()) {
        return;
    }
    if (download->output.write(data) != data.size()) {
        download->writeError = download->output.errorString();
        download->reply->abort();
        return;
    }
    download->received += data.size();
    // Told on every piece received: the reply's own progress signal is throttled and may lag
    // behind until more data comes.
    const QVariant total = download->reply->header(QNetworkRequest::ContentLengthHeader);
    Downloader_ReceivingProgressed(download->received, total.isValid() ? total.toLongLong() : -1);
}

void MainWindow::downloadFinished() {
    writeReceived();
    // From here on the download is over, and another may start.
    std::unique_ptr<Download> download = std::move(m_download);
    if (download == nullptr || download->reply == nullptr) {
        return;
    }
    QNetworkReply& reply = *download->reply;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (download->writeError.isEmpty() && !download->output.flush()) {
        download->writeError = download->output.errorString();
    }
    download->output.close();

    if (!download->writeError.isEmpty()) {
        Downloader_Error(download->writeError);
    } else if (status.isValid() && status.toInt() != 200) {
        Downloader_FileReceived(download->url, status.toInt(), download->file, std::move(download->folder));
    } else if (reply.error() != QNetworkReply::NoError) {
        Downloader_Error(reply.errorString());
    } else {
        Downloader_FileReceived(download->url, 200, download->file, std::move(download->folder));
    }
}

void MainWindow::Downloader_ReceivingProgressed(qint64 received, qint64 total) {
    if (m_download == nullptr || total <= 0) {
        return;  // an unknown size keeps the busy bar
    }
    // The bar counts in int: large files are counted in coarser steps.
    while (total > INT_MAX) {
        total >>= 10;
        received >>= 10;
    }
    m_progress->setMaximum(static_cast<int>(total));
    m_progress->setValue(static_cast<int>(std::min(received, total)));
}

void MainWindow::Downloader_FileReceived(const QString& /*url*/, int status, const fs::path& file,
                                         std::unique_ptr<TemporaryFolder> folder) {
    resetProgress();
    if (status != 200) {
        // An error page is not the package: told like any failed download, and removed with its folder.
        Downloader_Error(tr("HTTP status %1").arg(status));
        return;
    }
    installInTurn(file, std::move(folder));
}

void MainWindow::Downloader_Error(const QString& error) {
    resetProgress();
    MessageBox::show(this, {QMessageBox::Warning, tr("Download failed"),
                            tr("Failed to download the requested extension.\n\n"
                               "Please check your internet connection and try again later.\nError:") +
                                error,
                            tr("OK"), false});
}

}  // namespace plugwell
