#pragma once

#include <QByteArray>

#include <chrono>

namespace wardix::supervision {
class ServerModel;
}

namespace wardix::control {

// The keeper's metrics in the Prometheus text format (version 0.0.4): its
// version and up time, and for each server, labelled with its ID, whether it
// runs and is wanted, its restarts, whether it is in a crash loop, and its
// last health probe when it has one, and the CPU and memory of its processes
// once a poll has measured them.
QByteArray metricsText(const supervision::ServerModel &servers, std::chrono::milliseconds keeperUpTime);

}  // namespace wardix::control
