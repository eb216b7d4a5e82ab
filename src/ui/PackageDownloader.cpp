#include "ui/PackageDownloader.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>

#include <algorithm>
#include <exception>

#include "platform/TemporaryFolder.h"
#include "ui/PathText.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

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

// Everything about the one download under way.
struct PackageDownloader::Download {
    Download() = default;
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
    ~Download() {
        if (reply != nullptr) {
            // Nothing may hear of a download that is dropped, finished or not.
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            reply->abort();
            reply->deleteLater();
        }
    }

    QString url;
    std::unique_ptr<TemporaryFolder> folder;  // no other user can swap the file in it before it is installed
    fs::path file;
    QFile output;  // closed before the folder goes
    QPointer<QNetworkReply> reply;
    qint64 received = 0;
    QString writeError;
};

PackageDownloader::PackageDownloader(QObject* parent) : QObject(parent) {}

PackageDownloader::~PackageDownloader() = default;

QSslConfiguration& PackageDownloader::sslConfiguration() {
    if (!m_ssl) {
        m_ssl = QSslConfiguration::defaultConfiguration();
        // The server's certificate is always checked (the download is installed as root).
        m_ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
    }
    return *m_ssl;
}

void PackageDownloader::addCaCertificate(const QSslCertificate& certificate) {
    sslConfiguration().addCaCertificate(certificate);
}

bool PackageDownloader::start(const QString& url, const fs::path& temporaryFolder) {
    if (m_download != nullptr) {
        return false;
    }
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        address.host().isEmpty()) {
        emit error(tr("%1 is not an HTTPS address.").arg(url));
        return false;
    }
    const QString name = downloadFileName(address);
    if (name.isEmpty()) {
        emit error(tr("%1 names no file to download.").arg(url));
        return false;
    }

    auto download = std::make_unique<Download>();
    download->url = url;
    try {
        download->folder = std::make_unique<TemporaryFolder>(temporaryFolder, "plugwell-download-");
    } catch (const std::exception& failure) {
        emit error(QString::fromStdString(failure.what()));
        return false;
    }
    download->file = download->folder->path() / toPath(name);
    download->output.setFileName(toQString(download->file));
    if (!download->output.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        emit error(download->output.errorString());
        return false;
    }

    QNetworkRequest request(address);
    request.setTransferTimeout(m_timeout);
    request.setSslConfiguration(sslConfiguration());
    QNetworkReply* reply = m_network.get(request);
    download->reply = reply;
    m_download = std::move(download);
    connect(reply, &QNetworkReply::readyRead, this, &PackageDownloader::writeReceived);
    connect(reply, &QNetworkReply::finished, this, &PackageDownloader::finished);
    return true;
}

void PackageDownloader::writeReceived() {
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
    emit receivingProgressed(download->received, total.isValid() ? total.toLongLong() : -1);
}

void PackageDownloader::finished() {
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

    const auto received = [this, &download](int code) {
        m_receivedFolder = std::move(download->folder);
        emit fileReceived(download->url, code, download->file);
        m_receivedFolder.reset();
    };
    if (!download->writeError.isEmpty()) {
        emit error(download->writeError);
    } else if (status.isValid() && status.toInt() != 200) {
        received(status.toInt());
    } else if (reply.error() == QNetworkReply::OperationCanceledError) {
        // Only the transfer time-out aborts a reply that is still ours (cancel() drops it unheard).
        emit error(tr("The download timed out: the server sent nothing for %1 s.")
                       .arg(QString::number(m_timeout / 1000.0, 'g', 3)));
    } else if (reply.error() != QNetworkReply::NoError) {
        emit error(reply.errorString());
    } else {
        received(200);
    }
}

void PackageDownloader::cancel() {
    m_download.reset();
}

std::unique_ptr<TemporaryFolder> PackageDownloader::takeReceivedFolder() {
    return std::move(m_receivedFolder);
}

}  // namespace plugwell
