#include "supervision/rcon_packets.h"

#include <QtEndian>

namespace wardix::supervision {

namespace {

// The id, the type and the two closing NUL bytes.
constexpr qint32 SmallestSize = 10;

void appendNumber(QByteArray &bytes, qint32 number)
{
    char little[4];
    qToLittleEndian(number, little);
    bytes.append(little, 4);
}

qint32 numberAt(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<qint32>(bytes.constData() + at);
}

}  // namespace

QByteArray encodeRconPacket(const RconPacket &packet)
{
    QByteArray bytes;
    appendNumber(bytes, qint32(packet.body.size()) + SmallestSize);
    appendNumber(bytes, packet.id);
    appendNumber(bytes, packet.type);
    bytes += packet.body;
    bytes.append(2, '\0');
    return bytes;
}

Result<std::optional<RconPacket>> takeRconPacket(QByteArray &received)
{
    if (received.size() < 4)
        return std::optional<RconPacket>();
    const qint32 size = numberAt(received, 0);
    if (size < SmallestSize || size > rcon::LongestPacketBytes)
        return Failure{"a packet of " + std::to_string(size) + " bytes", {}};
    if (received.size() < 4 + size)
        return std::optional<RconPacket>();
    RconPacket packet;
    packet.id = numberAt(received, 4);
    packet.type = numberAt(received, 8);
    // The body ends at its NUL; a server that sends one NUL too few loses nothing.
    packet.body = received.mid(12, size - 8);
    if (const qsizetype end = packet.body.indexOf('\0'); end >= 0)
        packet.body.truncate(end);
    received.remove(0, 4 + size);
    return std::optional<RconPacket>(packet);
}

}  // namespace wardix::supervision
