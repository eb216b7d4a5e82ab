#pragma once

// The one download under way, shared by the main window's files.

#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <memory>

#include "platform/TemporaryFolder.h"
#include "ui/MainWindow.h"

namespace plugwell {

// Everything about the one download under way.
struct MainWindow::Download {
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
    std::filesystem::path file;
    QFile output;  // closed before the folder goes
    QPointer<QNetworkReply> reply;
    qint64 received = 0;
    QString writeError;
};

}  // namespace plugwell
