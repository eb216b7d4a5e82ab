#include "ui/SignatureScan.h"

#include <QThread>

#include "signature/VerifySignature.h"
#include "ui/PathText.h"

namespace plugwell {

SignatureScan::SignatureScan(QObject* parent) : QObject(parent) {
    qRegisterMetaType<plugwell::SignatureReport>("plugwell::SignatureReport");
}

SignatureScan::~SignatureScan() {
    stop();
}

SignatureReport SignatureScan::verifyFolder(const std::filesystem::path& folder) {
    try {
        return verifySignature(folder);
    } catch (const std::exception& error) {
        SignatureReport unreadable;
        unreadable.status = SignatureStatus::Invalid;
        unreadable.reason = error.what();
        return unreadable;
    }
}

void SignatureScan::stop() {
    if (m_stop) {
        m_stop->store(true);
    }
    if (m_thread != nullptr) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
}

void SignatureScan::start(std::vector<std::filesystem::path> folders) {
    stop();
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    m_stop = stopped;
    m_thread = QThread::create([this, folders = std::move(folders), stopped] {
        for (const std::filesystem::path& folder : folders) {
            if (stopped->load()) {
                return;
            }
            const SignatureReport report = verifyFolder(folder);
            const QString name = toQString(folder);
            // Told on the GUI thread; a scan stopped meanwhile tells nothing more.
            QMetaObject::invokeMethod(
                this,
                [this, name, report, stopped] {
                    if (!stopped->load()) {
                        emit verified(name, report);
                    }
                },
                Qt::QueuedConnection);
        }
    });
    m_thread->setObjectName(QStringLiteral("plugwell-signatures"));
    m_thread->start();
}

bool SignatureScan::isRunning() const {
    return m_thread != nullptr && m_thread->isRunning();
}

}  // namespace plugwell
