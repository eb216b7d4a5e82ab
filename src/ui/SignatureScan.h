#pragma once

#include <QObject>

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "signature/SignatureReport.h"

class QThread;

namespace plugwell {

// Verifies the signatures of installed extension folders on a thread of its own, so the list is
// shown at once and its signature column fills in as the results come. A new scan stops the one
// under way; the object waits for its thread when it goes.
class SignatureScan : public QObject {
    Q_OBJECT

public:
    explicit SignatureScan(QObject* parent = nullptr);
    ~SignatureScan() override;

    void start(std::vector<std::filesystem::path> folders);
    bool isRunning() const;

    // The folder as it is now; a folder that cannot be read is invalid, with the reason.
    static SignatureReport verifyFolder(const std::filesystem::path& folder);

signals:
    void verified(const QString& folder, const plugwell::SignatureReport& report);

private:
    void stop();

    QThread* m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_stop;
};

}  // namespace plugwell
