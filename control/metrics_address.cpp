#include "control/metrics_address.h"

namespace wardix::control {

QString MetricsAddress::text() const
{
    const QString shown = host.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + host.toString() + u']'
                                                                            : host.toString();
    return shown + u':' + QString::number(port);
}

Result<MetricsAddress> MetricsAddress::parse(const QString &text)
{
    const auto refused = [&text] {
        return failureWith(QStringLiteral("The metrics are served at HOST:PORT, an IP address of this machine and a "
                                          "port from 1 to 65535 (127.0.0.1:9464, [::1]:9464, or :9464 for this "
                                          "machine only), or nowhere with \"off\"; not at \"%1\".")
                               .arg(text));
    };
    // The last colon, because an IPv6 host has colons of its own: "[::1]:9464" splits into "[::1]"
    // and "9464".
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0)
        return refused();
    const QString portText = text.mid(colon + 1);
    // Digits only, and five at most, so toUInt meets no sign or space and cannot overflow; 99999
    // gets past this and fails the range check.
    bool number = !portText.isEmpty() && portText.size() <= 5;
    for (const QChar c : portText)
        number = number && c >= u'0' && c <= u'9';
    const uint port = number ? portText.toUInt() : 0;
    if (port < 1 || port > 65535)
        return refused();

    QString hostText = text.left(colon);
    const bool bracketed = hostText.startsWith(u'[') && hostText.endsWith(u']');
    if (bracketed)
        hostText = hostText.mid(1, hostText.size() - 2);
    MetricsAddress address;
    address.port = quint16(port);
    if (!bracketed && (hostText.isEmpty() || hostText == QLatin1String("localhost")))
        address.host = QHostAddress(QHostAddress::LocalHost);
    else if (!address.host.setAddress(hostText) || address.host.isNull()
             || (address.host.protocol() == QAbstractSocket::IPv6Protocol) != bracketed)
        return refused();
    return address;
}

}  // namespace wardix::control
