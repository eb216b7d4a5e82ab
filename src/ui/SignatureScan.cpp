#include "ui/SignatureScan.h"

#include <QThread>

#include <exception>

#include "ui/PathText.h"

namespace plugwell {

SignatureScan::SignatureScan(QObject* parent) : QObject(parent) {
    qRegisterMetaType<plugwell::SignatureReport>("plugwell::SignatureReport");
}

SignatureScan::~SignatureScan() {
    stop();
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

void SignatureScan::start(std::shared_ptr<const Engine> engine, std::vector<AdobeExtension> extensions) {
    stop();
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    m_stop = stopped;
    m_thread =
        QThread::create([this, engine = std::move(engine), extensions = std::move(extensions), stopped] {
            for (const AdobeExtension& extension : extensions) {
                if (stopped->load()) {
                    return;
                }
                if (!extension.path) {
                    continue;
                }
                SignatureReport report;
                try {
                    report = engine->signatureOf(extension);
                } catch (const std::exception& error) {
                    // A fault of ours is told in the column rather than ending the app from this thread.
                    report.status = SignatureStatus::Invalid;
                    report.reason = error.what();
                }
                const QString name = toQString(*extension.path);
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
