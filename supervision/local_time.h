#pragma once

#include <QDateTime>

#include <chrono>

namespace wardix::supervision {

// A clock reading as the operator's local date and time.
inline QDateTime localDateTime(std::chrono::system_clock::time_point t)
{
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// "14:02": the hour and minute of a clock reading, local, as Comments and notices say them.
inline QString localClockTime(std::chrono::system_clock::time_point t)
{
    return localDateTime(t).toString(QStringLiteral("HH:mm"));
}

}  // namespace wardix::supervision
