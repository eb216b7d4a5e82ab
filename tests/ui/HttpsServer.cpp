#include "HttpsServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>

namespace plugwell::test {

namespace {

// Runs openssl with `arguments` in `folder`; the error output when it fails.
QString openssl(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return QStringLiteral("openssl %1: %2")
            .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAllStandardError()));
    }
    return {};
}

QByteArray readAll(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QByteArray reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

TestCertificates TestCertificates::make(const QString& folder, const QString& name) {
    TestCertificates made;
    const QDir dir(folder);
    const auto file = [&](const char* suffix) { return dir.filePath(name + QLatin1String(suffix)); };
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile extensions(file("-server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)) {
        made.error = extensions.errorString();
        return made;
    }
    extensions.write(
        "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
        "subjectAltName=IP:127.0.0.1\n");
    extensions.close();

    const QList<QStringList> steps{
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
            QStringList{QStringLiteral("-keyout"), file("-ca.key"), QStringLiteral("-out"), file("-ca.pem"),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=Plugwell test authority ") + name, QStringLiteral("-addext"),
                        QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                        QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        QStringList{QStringLiteral("req")} + ecKey +
            QStringList{QStringLiteral("-keyout"), file("-server.key"), QStringLiteral("-out"),
                        file("-server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    file("-server.csr"), QStringLiteral("-CA"), file("-ca.pem"), QStringLiteral("-CAkey"),
                    file("-ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                    file("-server.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), file("-server.ext")},
    };
    for (const QStringList& step : steps) {
        made.error = openssl(folder, step);
        if (!made.error.isEmpty()) {
            return made;
        }
    }
    made.authority = QSslCertificate(readAll(file("-ca.pem")), QSsl::Pem);
    made.server = QSslCertificate(readAll(file("-server.pem")), QSsl::Pem);
    made.serverKey = QSslKey(readAll(file("-server.key")), QSsl::Ec, QSsl::Pem);
    if (made.authority.isNull() || made.server.isNull() || made.serverKey.isNull()) {
        made.error = QStringLiteral("the certificates made by openssl could not be read");
    }
    return made;
}

HttpsServer::HttpsServer(const TestCertificates& certificates, QObject* parent)
    : QTcpServer(parent), m_certificates(certificates) {}

bool HttpsServer::start() {
    return listen(QHostAddress::LocalHost, 0);
}

QString HttpsServer::origin() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(serverPort());
}

void HttpsServer::serve(const QByteArray& path, int status, const QByteArray& body, qsizetype holdAfter) {
    m_answers.insert(path, Answer{status, body, holdAfter});
}

void HttpsServer::release() {
    for (QSslSocket* socket : std::as_const(m_held)) {
        socket->write(m_rest.take(socket));
        socket->disconnectFromHost();
    }
    m_held.clear();
}

void HttpsServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificates.server);
    socket->setPrivateKey(m_certificates.serverKey);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        m_received.remove(socket);
        m_held.removeAll(socket);
        m_rest.remove(socket);
        socket->deleteLater();
    });
    socket->startServerEncryption();
}

void HttpsServer::readRequest(QSslSocket* socket) {
    QByteArray& received = m_received[socket];
    received += socket->readAll();
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0) {
        return;
    }
    const QByteArray line = received.left(received.indexOf("\r\n"));
    const QList<QByteArray> words = line.split(' ');
    const QByteArray method = words.value(0);
    const QByteArray path = words.value(1);
    requests.append(method + ' ' + path);
    received.clear();

    const Answer answer = method == "GET" ? m_answers.value(path) : Answer{405, {}, -1};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) +
                      "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (answer.holdAfter >= 0) {
        socket->write(head + answer.body.left(answer.holdAfter));
        m_rest.insert(socket, answer.body.mid(answer.holdAfter));
        m_held.append(socket);
        return;
    }
    socket->write(head + answer.body);
    socket->disconnectFromHost();
}

}  // namespace plugwell::test
