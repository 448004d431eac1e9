#pragma once

#include "catalogue/result_text.h"

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <functional>

namespace wardix::supervision {

// One command over Source RCON, all on the event loop: connects,
// authenticates, sends the command and an empty packet after it, and collects
// the answer until the server gives that packet back, so that an answer in
// many packets comes whole; then disconnects. Over within its time limit,
// whatever the server does.
class RconExchange : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const Result<QString> &answer)>;
    struct Target {
        QString id;  // the server's, for the sentences
        QString host;
        quint16 port = 0;
        QByteArray password;
    };

    // done gets, once and after start has returned, the answer or why there is
    // none; then the exchange deletes itself. One whose parent goes first
    // ends without a word.
    static void start(const Target &target, const QByteArray &command, std::chrono::milliseconds timeLimit, Done done,
                      QObject *parent);

private:
    enum class Stage { Connecting, Authenticating, Answering };

    RconExchange(const Target &target, const QByteArray &command, Done done, QObject *parent);
    void send(qint32 id, qint32 type, const QByteArray &body);
    void read();
    void failed(QAbstractSocket::SocketError error);
    void timedOut();
    void finish(const Result<QString> &answer);
    // "The RCON of server "x" at host:port " and what follows.
    Failure problem(const QString &what) const;

    Target target;
    QByteArray command;
    Done done;
    QTcpSocket socket;
    QTimer deadline;
    Stage stage = Stage::Connecting;
    QByteArray received;
    QByteArray answer;
    bool answered = false;  // some of the answer has come
    bool finished = false;
};

}  // namespace wardix::supervision
