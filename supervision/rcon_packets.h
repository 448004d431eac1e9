#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace wardix::supervision {

// Source RCON packets: a little-endian size (of what follows it), id and type,
// then the body and two NUL bytes.
struct RconPacket {
    enum Type : qint32 {
        ResponseValue = 0,
        ExecCommand = 2,
        AuthResponse = 2,
        Auth = 3,
    };
    qint32 id = 0;
    qint32 type = 0;
    QByteArray body;
};

namespace rcon {
// What the protocol lets a client send: a size of at most 4096 bytes.
inline constexpr qsizetype LongestCommandBytes = 4096 - 10;
// What a server may send in one packet, and in all the packets of one
// answer: more than any server's answer to one command, less than what
// would weigh on the keeper.
inline constexpr qsizetype LongestPacketBytes = 1024 * 1024;
inline constexpr qsizetype LongestAnswerBytes = 4 * 1024 * 1024;
}  // namespace rcon

QByteArray encodeRconPacket(const RconPacket &packet);
// Takes the first whole packet off the front of received; nothing while it
// has not all come. Fails when the bytes are no packet (a size out of bounds).
Result<std::optional<RconPacket>> takeRconPacket(QByteArray &received);

}  // namespace wardix::supervision
