#pragma once

#include "catalogue/result_text.h"
#include "supervision/probe_result.h"

#include <QByteArray>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <span>

class QAbstractSocket;

namespace wardix::catalogue {
class ServerSettings;
}

namespace wardix::supervision {

// What asks a server whether it serves: "tcp HOST:PORT [HEX]", "udp HOST:PORT HEX"
// or "a2s HOST:PORT" (the Steam server query A2S_INFO). HOST is an IP address
// or localhost, 127.0.0.1 when left out ("tcp :27015" or "tcp 27015").
struct Probe {
    enum class Kind { Tcp, Udp, A2s };
    Kind kind = Kind::Tcp;
    QHostAddress host;
    quint16 port = 0;
    QByteArray payload;  // tcp: sent once connected, when not empty; udp: the datagram

    QString text() const;
};

// "none" or nothing: no probe. A refusal says what is wrong.
Result<std::optional<Probe>> parseProbe(const QString &text);

// How a server is probed: the waits in seconds and the failures in a row
// that make it not answering.
struct ProbeTimes {
    int graceSeconds = 120;
    int everySeconds = 30;
    int timeoutSeconds = 5;
    int failures = 3;

    static constexpr int LongestSeconds = 86400;
    static constexpr int MostFailures = 100;
};

// The probe stored for server id, if any; a stored text that is no probe is none.
std::optional<Probe> storedProbe(const catalogue::ServerSettings &settings, const QString &id);

// A number of a probe, by its name on the command line ("probe-grace"), where
// it is stored and what it may be.
struct ProbeNumber {
    const char *name;
    const char *suffix;
    int ProbeTimes::*field;
    int least;
    int most;
};
const ProbeNumber *probeNumberNamed(const QString &name);
// All of them, in the order the dialog shows them.
std::span<const ProbeNumber> probeNumbers();
// The value a text gives number, or why it gives none.
Result<int> probeNumberValue(const ProbeNumber &number, const QString &text);
// The times stored for server id; the defaults where none or a wrong one is stored.
ProbeTimes storedProbeTimes(const catalogue::ServerSettings &settings, const QString &id);

// One probe of a server, on the event loop, with non-blocking sockets; once
// started, it sends finished once: when the answer came, the socket failed or
// the time was up.
class ProbeAttempt : public QObject {
    Q_OBJECT
public:
    ProbeAttempt(const Probe &probe, std::chrono::milliseconds timeout, QObject *parent = nullptr);
    ~ProbeAttempt() override;

    void start();

Q_SIGNALS:
    void finished(const wardix::supervision::ProbeResult &result);

private:
    void startTcp();
    void startUdp(const QByteArray &datagram);
    void readDatagrams();
    void finish(bool answered, const QString &detail);

    Probe probe;
    std::chrono::milliseconds timeout;
    std::unique_ptr<QAbstractSocket> socket;
    QElapsedTimer roundTrip;
    QTimer timeLimit;
    bool done = false;
};

// The Steam server query: the request, with the challenge when the server asked for one.
QByteArray a2sInfoRequest(const QByteArray &challenge = QByteArray());
// An answer to it: the challenge asked for, or the server's name and players.
struct A2sAnswer {
    QByteArray challenge;        // not empty: ask again with it
    std::optional<QString> info;  // "Name, 3/16 players"
};
A2sAnswer parseA2sAnswer(const QByteArray &datagram);

}  // namespace wardix::supervision
