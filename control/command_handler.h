#pragma once

#include "control/metrics_server.h"
#include "control/request.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace wardix::supervision {
class Keeper;
}

namespace wardix::control {

// Carries out requests on the keeper, through its supervisor and catalogue
// editor, as the window's commands do; and serves the keeper's metrics where
// the option says.
class CommandHandler : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const Answer &)>;

    // How long an answer may wait for servers to end: past the stop's grace
    // period and its forced end.
    static constexpr std::chrono::seconds WaitLimit{60};

    // mode: "window" or "headless", as a hello answers it.
    CommandHandler(supervision::Keeper &keeper, const QString &mode, QObject *parent = nullptr);

    // Answers at once, or, for a stop that waits and a restart, once the
    // servers concerned have ended (and started again).
    void handle(const Request &request, const Reply &reply);

    // Start-up: serves the metrics where the stored option says, if anywhere.
    Result<> serveMetrics();

private:
    struct Waiting {
        QStringList ids;
        bool restart = false;
        Reply reply;
        std::chrono::steady_clock::time_point deadline;
    };

    // answer, or a refusal when what it changed could not be saved for the next run.
    Answer withStateSaved(const Answer &answer);
    Answer hello() const;
    Answer status(const Request &request) const;
    Answer start(const Request &request);
    Answer set(const Request &request);
    Answer setOption(const Request &request);
    Answer setMetrics(const QString &value);
    Answer logPath(const Request &request) const;
    Answer remove(const Request &request);
    // Stops the servers (all of them for request.all); restart: each starts
    // again once ended. Replies when done.
    void stop(const Request &request, bool restart, const Reply &reply);
    // The slots of ids, or the refusal that names the first unknown one.
    Result<std::vector<int>> slotsOf(const QStringList &ids) const;
    // Answers the waits whose servers have all ended, and those past their time.
    void checkWaiting();
    Answer outcomeOf(const Waiting &waiting) const;

    supervision::Keeper &keeper;
    QString mode;
    std::vector<Waiting> waiting;
    QTimer waitTimer;
    QElapsedTimer running;
    MetricsServer metrics;
};

}  // namespace wardix::control
