#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>

#include "ui/EngineAccess.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSslCertificate;
class QStatusBar;
class QWidget;

namespace plugwell {

class InstallController;
class PackageDownloader;
class TemporaryFolder;

// The download bar: fetches a package in the background while the window stays usable, shows its
// progress and a Cancel in the status bar, and hands the file to the installs once it is complete.
// One download at a time.
class DownloadController : public QObject {
    Q_OBJECT

public:
    // Puts its line into `statusBar`; `window` is the parent of the messages; `busyBar` follows the
    // bytes received.
    DownloadController(QWidget& window, QStatusBar& statusBar, QProgressBar* busyBar,
                       InstallController& installs, EngineAccess engine);
    ~DownloadController() override;

    // Asks, then downloads the package at `url` and installs it; a beep while another download runs.
    void downloadAndInstall(const QString& url);
    // Whether a download is under way; a second one is refused meanwhile.
    bool isDownloading() const;

    PackageDownloader& downloader() { return *m_downloader; }
    // The download line of the status bar: its text and its Cancel button.
    QLabel* status() const { return m_status; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Test hook: trust a test server's own certificate authority for downloads.
    void addCaCertificate(const QSslCertificate& certificate);

private:
    // The end of a download: the file lies in `folder`, which goes once the file is installed.
    void fileReceived(int status, const std::filesystem::path& file, std::unique_ptr<TemporaryFolder> folder);
    void failed(const QString& error);
    void receivingProgressed(qint64 received, qint64 total);
    void cancel();
    void resetProgress();

    QWidget& m_window;
    QStatusBar& m_statusBar;
    QProgressBar* m_busyBar;
    InstallController& m_installs;
    EngineAccess m_engine;
    std::unique_ptr<PackageDownloader> m_downloader;
    QLabel* m_status = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    QString m_name;  // of the download under way or last asked for, as messages name it
};

}  // namespace plugwell
