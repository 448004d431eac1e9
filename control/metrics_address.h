#pragma once

#include "catalogue/result_text.h"

#include <QHostAddress>
#include <QString>

namespace wardix::control {

// Where the keeper serves its metrics: an IP address of this machine and a
// port. Names are not looked up, but for "localhost".
struct MetricsAddress {
    QHostAddress host;
    quint16 port = 0;

    // "127.0.0.1:9464", "[::1]:9464": as parse takes it back.
    QString text() const;
    // "HOST:PORT", with an IPv6 address in brackets, or ":PORT" for this
    // machine only; refuses anything else with the sentence to show.
    static Result<MetricsAddress> parse(const QString &text);

    bool operator==(const MetricsAddress &other) const = default;
};

}  // namespace wardix::control
