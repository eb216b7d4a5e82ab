#pragma once

#include <QObject>

#include <atomic>
#include <memory>
#include <vector>

#include "catalogue/AdobeExtension.h"
#include "install/Engine.h"
#include "install/Reports.h"

class QThread;

namespace plugwell {

// Has the engine verify the signatures of installed extension folders on a thread of its own, so
// the list is shown at once and its signature column fills in as the results come. A new scan
// stops the one under way; the object waits for its thread when it goes.
class SignatureScan : public QObject {
    Q_OBJECT

public:
    explicit SignatureScan(QObject* parent = nullptr);
    ~SignatureScan() override;

    // Verifies each extension that has a folder, through `engine`, which the scan holds until it
    // ends.
    void start(std::shared_ptr<const Engine> engine, std::vector<AdobeExtension> extensions);
    bool isRunning() const;

signals:
    void verified(const QString& folder, const plugwell::SignatureReport& report);

private:
    void stop();

    QThread* m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_stop;
};

}  // namespace plugwell
