#pragma once

#include "catalogue/result_text.h"
#include "control/metrics_address.h"

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <optional>

namespace wardix::control {

// A small HTTP server of one page, the metrics at /metrics: GET and HEAD
// are answered with it, other methods there with 405, other paths with 404.
// A request's head must be whole within RequestTimeLimitMs and at most
// MaxRequestBytes; each connection closes after its answer, and at most
// MaxConnections are served at once. No client holds up the keeper.
class MetricsServer : public QObject {
    Q_OBJECT
public:
    using Page = std::function<QByteArray()>;

    static constexpr int MaxConnections = 16;
    static constexpr qsizetype MaxRequestBytes = 8 * 1024;
    static constexpr int RequestTimeLimitMs = 5000;

    explicit MetricsServer(Page page, QObject *parent = nullptr);

    // Serves at address from now on, or nowhere. When it cannot, it serves
    // where it did before and says why.
    Result<> serveAt(const std::optional<MetricsAddress> &address);
    const std::optional<MetricsAddress> &address() const { return served; }

    // The whole answer to a request whose head is head (without the blank line that ends it).
    static QByteArray answerTo(const QByteArray &head, const Page &page);

private:
    Result<> listen(const std::optional<MetricsAddress> &address);
    void accept();

    Page page;
    // Outlives the server, whose connections count themselves out when it deletes them.
    int open = 0;
    QTcpServer server;
    std::optional<MetricsAddress> served;
};

}  // namespace wardix::control
