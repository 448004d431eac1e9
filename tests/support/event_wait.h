#pragma once

#include "support/fake_server_record.h"

#include <QCoreApplication>

namespace wardix::test {

// Waits as waitUntil does, letting the event loop run meanwhile: for what
// timers, sockets or the X server bring.
template <class Predicate>
inline bool waitProcessingEvents(Predicate done, std::chrono::milliseconds patience = kPatience)
{
    return waitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        },
        patience, std::chrono::milliseconds(20));
}

}  // namespace wardix::test
