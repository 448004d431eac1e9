#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <map>

namespace wardix::test {

// A webhook's receiver on the loopback: HTTPS with a certificate made for
// the test, in a thread of its own so that it answers while the test waits
// on a process. It answers each request as its script says, in order, the
// last answer for all that follow.
class HttpsReceiver {
public:
    struct Answer {
        int status = 204;  // 0: never answers
        QByteArray headers;  // "Retry-After: 1\r\n"
    };
    struct Received {
        QByteArray requestLine;  // "POST /hook/x HTTP/1.1"
        std::map<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
        std::chrono::steady_clock::time_point at;
    };

    explicit HttpsReceiver(QList<Answer> script) : script(std::move(script)) {}
    ~HttpsReceiver()
    {
        if (thread) {
            thread->quit();
            thread->wait();
        }
    }

    // Makes the certificate (openssl) and listens; false when either fails.
    bool start()
    {
        QProcess openssl;
        openssl.setWorkingDirectory(folder.path());
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       "key.pem", "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return false;
        QFile keyFile(folder.filePath("key.pem"));
        if (!keyFile.open(QIODevice::ReadOnly))
            return false;
        const QSslKey key(&keyFile, QSsl::Ec);
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(caFile());
        if (key.isNull() || certificates.isEmpty())
            return false;
        thread.reset(QThread::create([this, key, certificate = certificates.first()] { serve(key, certificate); }));
        thread->start();
        listening.acquire();
        return port != 0;
    }

    // The certificate to trust, a PEM file.
    QString caFile() const { return folder.filePath("cert.pem"); }
    QString url(const QString &path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path); }

    QList<Received> received() const
    {
        QMutexLocker lock(&mutex);
        return requests;
    }
    qsizetype count() const { return received().size(); }

    quint16 port = 0;

private:
    void serve(const QSslKey &key, const QSslCertificate &certificate)
    {
        QSslServer server;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        tls.setPrivateKey(key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(tls);
        if (server.listen(QHostAddress::LocalHost, 0))
            port = server.serverPort();
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { read(*socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                read(*socket);
            }
        });
        listening.release();
        // Until the thread is asked to quit, which ends every event loop in it.
        if (port != 0) {
            QEventLoop loop;
            loop.exec();
        }
    }

    // Takes a request once all of it is there, and answers it.
    void read(QTcpSocket &socket)
    {
        QByteArray &buffer = buffers[&socket];
        buffer += socket.readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Received request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        request.requestLine = lines.value(0).trimmed();
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
        }
        const qsizetype length = request.headers["content-length"].toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        request.at = std::chrono::steady_clock::now();
        buffers.erase(&socket);
        qsizetype index = 0;
        {
            QMutexLocker lock(&mutex);
            requests << request;
            index = requests.size() - 1;
        }
        const Answer answer = script.value(index, script.last());
        if (answer.status == 0)
            return;
        socket.write("HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nContent-Length: 0\r\n" + answer.headers
                     + "Connection: close\r\n\r\n");
        socket.disconnectFromHost();
    }

    QList<Answer> script;
    QTemporaryDir folder;
    std::unique_ptr<QThread> thread;
    QSemaphore listening;
    std::map<QTcpSocket *, QByteArray> buffers;
    mutable QMutex mutex;
    QList<Received> requests;
};

}  // namespace wardix::test
