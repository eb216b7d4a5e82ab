#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

class QSslCertificate;

namespace plugwell {

class TemporaryFolder;

// Fetches one package at a time over HTTPS into a private temporary folder. The end of a download
// is told by `fileReceived` (any HTTP status, the file complete) or `error` (nothing usable came),
// each exactly once per started download.
class PackageDownloader : public QObject {
    Q_OBJECT

public:
    explicit PackageDownloader(QObject* parent = nullptr);
    ~PackageDownloader() override;

    // Whether a download is under way; start() refuses a second one meanwhile.
    bool isDownloading() const { return m_download != nullptr; }

    // Starts fetching `url` into a new folder under `temporaryFolder`; false when it did not start
    // (one is under way, or `error` has already told why).
    bool start(const QString& url, const std::filesystem::path& temporaryFolder);

    // The folder of the file `fileReceived` tells of: a receiver that keeps the file takes it
    // during that signal; otherwise it goes, file and all, once the signal returns.
    std::unique_ptr<TemporaryFolder> takeReceivedFolder();

    // Drops the download under way, its file and folder with it; nothing is told of it.
    void cancel();

    // Test hook: how long the server may send nothing before the download counts as timed out.
    void setTimeout(int milliseconds) { m_timeout = milliseconds; }

    // Test hook: trust a test server's own certificate authority too.
    void addCaCertificate(const QSslCertificate& certificate);

signals:
    void fileReceived(const QString& url, int status, const std::filesystem::path& file);
    void error(const QString& error);
    void receivingProgressed(qint64 received, qint64 total);

private:
    struct Download;

    QSslConfiguration& sslConfiguration();
    void writeReceived();
    void finished();

    QNetworkAccessManager m_network;
    std::optional<QSslConfiguration> m_ssl;  // made on first use: it loads the TLS backend
    std::unique_ptr<Download> m_download;    // declared after the manager, so it goes first
    std::unique_ptr<TemporaryFolder> m_receivedFolder;
    int m_timeout = 60'000;
};

}  // namespace plugwell
