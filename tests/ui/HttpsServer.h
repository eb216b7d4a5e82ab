#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

class QSslSocket;

namespace plugwell::test {

// A certificate authority of its own and a server certificate for 127.0.0.1 that it signed,
// made by the openssl command in `folder` at test time; `name` tells several apart.
struct TestCertificates {
    QSslCertificate authority;
    QSslCertificate server;
    QSslKey serverKey;
    QString error;  // why they could not be made; empty when they were

    static TestCertificates make(const QString& folder, const QString& name);
};

// A small HTTPS/1.1 server on 127.0.0.1 for download tests: answers GET requests for the paths
// it was told to serve (404 for any other) and closes each connection after one answer.
class HttpsServer : public QTcpServer {
    Q_OBJECT

public:
    explicit HttpsServer(const TestCertificates& certificates, QObject* parent = nullptr);

    // Listens on a free port; false when it cannot.
    bool start();
    // "https://127.0.0.1:PORT"
    QString origin() const;

    // Answers GET `path` with `status` and `body`; with `holdAfter` >= 0 only that many bytes of
    // the body are sent until release().
    void serve(const QByteArray& path, int status, const QByteArray& body, qsizetype holdAfter = -1);
    void release();

    // The request lines received so far, e.g. "GET /assets/downloads/Lumatone.zxp".
    QList<QByteArray> requests;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Answer {
        int status = 404;
        QByteArray body;
        qsizetype holdAfter = -1;
    };
    void readRequest(QSslSocket* socket);

    TestCertificates m_certificates;
    QMap<QByteArray, Answer> m_answers;
    QMap<QSslSocket*, QByteArray> m_received;
    QList<QSslSocket*> m_held;  // sockets whose rest is sent on release()
    QMap<QSslSocket*, QByteArray> m_rest;
};

}  // namespace plugwell::test
