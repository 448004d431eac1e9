/*
 * Reads probes and their numbers from text, and carries out one attempt at asking a server whether
 * it answers. What is typed is refused with a reason when wrong, while wrong stored values quietly
 * become no probe or the defaults. A ProbeAttempt runs from start() through startTcp() or
 * startUdp(); the socket's signals and the time limit all lead to finish(), where the first to
 * arrive decides the result. An a2s probe may take two exchanges, as the server can ask for a
 * challenge to be sent back first.
 */
#include "supervision/health_probe.h"

#include "catalogue/server_settings.h"

#include <QRegularExpression>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>

namespace wardix::supervision {

namespace {

constexpr char A2sInfo = 'T';
constexpr char A2sChallenge = 'A';
constexpr char A2sInfoAnswer = 'I';
const QByteArray A2sHeader("\xFF\xFF\xFF\xFF", 4);

Result<std::optional<Probe>> refusal(const QString &text)
{
    return failureWith(QStringLiteral("\"%1\" is no probe: give \"tcp HOST:PORT [HEX]\", \"udp HOST:PORT HEX\", "
                                      "\"a2s HOST:PORT\" or none.")
                           .arg(text));
}

// "127.0.0.1:27015", "[::1]:27015", "localhost:27015", ":27015" or "27015".
bool parseAddress(const QString &text, QHostAddress &host, quint16 &port)
{
    static const QRegularExpression form(QStringLiteral("^(?:(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]]*):)?([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    // "[::1]:27015" captures "[::1]"; dropping both brackets leaves "::1" for setAddress(), which
    // reads IP addresses only, so any name but localhost is refused.
    QString name = match.captured(1);
    if (name.startsWith(u'['))
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty())
        host = QHostAddress(QHostAddress::LocalHost);
    else if (name == QLatin1String("localhost"))
        host = QHostAddress(QHostAddress::LocalHost);
    else if (!host.setAddress(name))
        return false;
    // Five digits reach 99999, so the range is checked before the cast: 65537 would otherwise wrap
    // to port 1.
    const int number = match.captured(2).toInt();
    if (number < 1 || number > 65535)
        return false;
    port = quint16(number);
    return true;
}

// Reads the text up to the next zero byte and moves at past it. With no zero byte left, at lands
// beyond the data, so every later read finds nothing and the bounds check in parseA2sAnswer()
// fails.
QString cString(const QByteArray &data, qsizetype &at)
{
    const qsizetype end = data.indexOf('\0', at);
    if (end < 0) {
        at = data.size() + 1;
        return QString();
    }
    const QString text = QString::fromUtf8(data.mid(at, end - at));
    at = end + 1;
    return text;
}

}  // namespace

QString Probe::text() const
{
    // Indexed by Kind, so the order must follow the enum's.
    const QString kinds[] = {QStringLiteral("tcp"), QStringLiteral("udp"), QStringLiteral("a2s")};
    // An IPv6 address needs brackets to be read back: parseAddress() takes no colon in a bare
    // host.
    const QString address = host.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + host.toString() + u']'
                                                                            : host.toString();
    QString text = kinds[int(kind)] + u' ' + address + u':' + QString::number(port);
    if (!payload.isEmpty())
        text += u' ' + QString::fromLatin1(payload.toHex());
    return text;
}

Result<std::optional<Probe>> parseProbe(const QString &text)
{
    const QStringList words = text.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty() || (words.size() == 1 && words[0] == QLatin1String("none")))
        return std::optional<Probe>();
    Probe probe;
    const QString kind = words[0].toLower();
    if (kind == QLatin1String("tcp"))
        probe.kind = Probe::Kind::Tcp;
    else if (kind == QLatin1String("udp"))
        probe.kind = Probe::Kind::Udp;
    else if (kind == QLatin1String("a2s"))
        probe.kind = Probe::Kind::A2s;
    else
        return refusal(text);
    const qsizetype most = probe.kind == Probe::Kind::A2s ? 2 : 3;
    if (words.size() < 2 || words.size() > most || !parseAddress(words[1], probe.host, probe.port))
        return refusal(text);
    if (words.size() == 3) {
        // Whole pairs only, as fromHex() skips characters it cannot read; "4142" becomes the two
        // bytes "AB".
        static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
        if (!hex.match(words[2]).hasMatch())
            return refusal(text);
        probe.payload = QByteArray::fromHex(words[2].toLatin1());
    }
    // "udp 27015" passes the word count but has nothing to send that could bring an answer.
    if (probe.kind == Probe::Kind::Udp && probe.payload.isEmpty())
        return refusal(text);
    return std::optional<Probe>(probe);
}

std::optional<Probe> storedProbe(const catalogue::ServerSettings &settings, const QString &id)
{
    const Result<std::optional<Probe>> stored =
        parseProbe(settings.value(id, catalogue::ServerSettings::ProbeSuffix));
    return stored.ok() ? stored.value() : std::nullopt;
}

namespace {

using Settings = catalogue::ServerSettings;

// Both the check of a given text and the loading of stored values take their ranges from these
// rows.
constexpr ProbeNumber ProbeNumbers[] = {
    {"probe-grace", Settings::ProbeGraceSuffix, &ProbeTimes::graceSeconds, 0, ProbeTimes::LongestSeconds},
    {"probe-every", Settings::ProbeEverySuffix, &ProbeTimes::everySeconds, 1, ProbeTimes::LongestSeconds},
    {"probe-timeout", Settings::ProbeTimeoutSuffix, &ProbeTimes::timeoutSeconds, 1, ProbeTimes::LongestSeconds},
    {"probe-failures", Settings::ProbeFailuresSuffix, &ProbeTimes::failures, 1, ProbeTimes::MostFailures},
};

}  // namespace

std::span<const ProbeNumber> probeNumbers()
{
    return ProbeNumbers;
}

const ProbeNumber *probeNumberNamed(const QString &name)
{
    for (const ProbeNumber &number : ProbeNumbers) {
        if (name == QLatin1String(number.name))
            return &number;
    }
    return nullptr;
}

Result<int> probeNumberValue(const ProbeNumber &number, const QString &text)
{
    bool isNumber = false;
    const int given = text.trimmed().toInt(&isNumber);
    // Both bounds are allowed: 0 passes for probe-grace and is refused for probe-every. The text
    // goes in as the last arg(), so a "%1" inside it is not replaced.
    if (!isNumber || given < number.least || given > number.most)
        return failureWith(QStringLiteral("%1 is a whole number from %2 to %3, not \"%4\".")
                               .arg(QLatin1String(number.name))
                               .arg(number.least)
                               .arg(number.most)
                               .arg(text));
    return given;
}

ProbeTimes storedProbeTimes(const catalogue::ServerSettings &settings, const QString &id)
{
    ProbeTimes times;
    for (const ProbeNumber &number : probeNumbers()) {
        bool isNumber = false;
        const int stored = settings.value(id, number.suffix).toInt(&isNumber);
        // Anything else leaves the default: a stored "0" for probe-every keeps 30 seconds.
        if (isNumber && stored >= number.least && stored <= number.most)
            times.*number.field = stored;
    }
    return times;
}

QByteArray a2sInfoRequest(const QByteArray &challenge)
{
    // Twenty counts the 19 letters and spaces plus the closing zero byte, which is part of the
    // query. The request is 25 bytes, or 29 with a four-byte challenge.
    return A2sHeader + A2sInfo + QByteArray("Source Engine Query", 20) + challenge;
}

A2sAnswer parseA2sAnswer(const QByteArray &datagram)
{
    A2sAnswer answer;
    if (!datagram.startsWith(A2sHeader) || datagram.size() < 5)
        return answer;
    const char type = datagram[4];
    if (type == A2sChallenge && datagram.size() >= 9) {
        answer.challenge = datagram.mid(5, 4);
    } else if (type == A2sInfoAnswer) {
        // With four one-letter texts, the name starts at 6, the others at 8, 10 and 12, and at
        // ends at 14. Past the two bytes of the id, the players are at 16 and the most at 17, so
        // 18 bytes are needed.
        qsizetype at = 6;  // after the protocol byte
        const QString name = cString(datagram, at);
        for (int skipped = 0; skipped < 3; ++skipped)  // map, folder, game
            cString(datagram, at);
        at += 2;  // the application's id
        if (at + 1 < datagram.size()) {
            const int players = quint8(datagram[at]);
            const int most = quint8(datagram[at + 1]);
            answer.info = QStringLiteral("%1, %2/%3 players").arg(name).arg(players).arg(most);
        }
    }
    return answer;
}

ProbeAttempt::ProbeAttempt(const Probe &probe, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent), probe(probe), timeout(timeout)
{
    timeLimit.setSingleShot(true);
    connect(&timeLimit, &QTimer::timeout, this, [this] { finish(false, QStringLiteral("no answer")); });
}

void ProbeAttempt::start()
{
    // Both clocks run before a socket exists, since finish() reads one and stops the other, and a
    // socket may fail early.
    roundTrip.start();
    timeLimit.start(int(timeout.count()));
    switch (probe.kind) {
    case Probe::Kind::Tcp:
        startTcp();
        break;
    case Probe::Kind::Udp:
        startUdp(probe.payload);
        break;
    case Probe::Kind::A2s:
        startUdp(a2sInfoRequest());
        break;
    }
}

ProbeAttempt::~ProbeAttempt()
{
    // No signal of a socket being torn down may reach a half-destroyed attempt.
    if (socket)
        socket->disconnect(this);
}

void ProbeAttempt::startTcp()
{
    auto *tcp = new QTcpSocket;
    socket.reset(tcp);
    // Without a payload the connection itself is the answer; with one, the server must send
    // something back, whatever it says. Closing the connection before that counts as an error.
    connect(tcp, &QTcpSocket::connected, this, [this, tcp] {
        if (probe.payload.isEmpty())
            finish(true, QString());
        else
            tcp->write(probe.payload);
    });
    connect(tcp, &QTcpSocket::readyRead, this, [this, tcp] {
        tcp->readAll();
        finish(true, QString());
    });
    connect(tcp, &QTcpSocket::errorOccurred, this, [this, tcp] { finish(false, tcp->errorString()); });
    tcp->connectToHost(probe.host, probe.port);
}

void ProbeAttempt::startUdp(const QByteArray &datagram)
{
    auto *udp = new QUdpSocket;
    socket.reset(udp);
    connect(udp, &QUdpSocket::readyRead, this, &ProbeAttempt::readDatagrams);
    connect(udp, &QUdpSocket::errorOccurred, this, [this, udp] { finish(false, udp->errorString()); });
    // Connected, so that only the server's own answers come in.
    udp->connectToHost(probe.host, probe.port);
    udp->write(datagram);
}

void ProbeAttempt::readDatagrams()
{
    auto *udp = static_cast<QUdpSocket *>(socket.get());
    while (!done && udp->hasPendingDatagrams()) {
        const QByteArray datagram = udp->receiveDatagram().data();
        if (probe.kind != Probe::Kind::A2s) {
            finish(true, QString());
            return;
        }
        // A challenge is sent back and the wait for the info goes on; a datagram that is neither
        // is passed over, and the time limit ends the wait.
        const A2sAnswer answer = parseA2sAnswer(datagram);
        if (!answer.challenge.isEmpty())
            udp->write(a2sInfoRequest(answer.challenge));
        else if (answer.info)
            finish(true, *answer.info);
    }
}

void ProbeAttempt::finish(bool answered, const QString &detail)
{
    if (done)
        return;
    // Set first, as abort() can send signals that lead back here. The socket is aborted, not
    // deleted, because this may run inside one of its slots.
    done = true;
    timeLimit.stop();
    if (socket)
        socket->abort();
    Q_EMIT finished(ProbeResult{answered, roundTrip.elapsed(), detail});
}

}  // namespace wardix::supervision
