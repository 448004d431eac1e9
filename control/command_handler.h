#pragma once

#include "catalogue/server_options.h"
#include "control/metrics_server.h"
#include "control/request.h"
#include "supervision/planned_stops.h"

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

    // How long an answer may wait for servers to end beyond the longest stop
    // grace among them: their forced end, and a restart's start.
    static constexpr std::chrono::seconds WaitBeyondGrace{50};
    // The longest any answer waits.
    static constexpr std::chrono::seconds LongestWait =
        std::chrono::seconds(catalogue::LongestStopGraceSeconds) + WaitBeyondGrace;

    // mode: "window" or "headless", as a hello answers it. showWindow shows
    // the keeper's window, also one hidden in the tray; none without a window.
    CommandHandler(supervision::Keeper &keeper, const QString &mode, std::function<void()> showWindow = {},
                   QObject *parent = nullptr);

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
        QStringList notices;  // said before the outcome: the plans the stop cancelled
    };

    // answer, or a refusal when what it changed could not be saved for the next run.
    Answer withStateSaved(const Answer &answer);
    Answer hello() const;
    Answer status(const Request &request) const;
    Answer start(const Request &request);
    Answer set(const Request &request);
    Answer setOption(const Request &request);
    Answer setMetrics(const QString &value);
    Answer setWebhook(const Request &request);
    Answer logPath(const Request &request) const;
    Answer remove(const Request &request);
    // Replies once the server's console has taken the line, or refused it.
    void send(const Request &request, const Reply &reply);
    // Stops the servers (all of them for request.all); restart: each starts
    // again once ended. Replies when done.
    void stop(const Request &request, bool restart, const Reply &reply);
    // Plans the restart or stop of the servers request.inMinutes ahead.
    Answer plan(const Request &request);
    // The slots request names, every one for request.all.
    Result<std::vector<int>> slotsNamed(const Request &request) const;
    // The sentences that say which of the plans of slots, as they were before
    // a start or stop, it cancelled.
    using Plans = std::vector<std::pair<QString, supervision::PlannedStop>>;
    Plans plansOf(const std::vector<int> &slots) const;
    QStringList cancelled(const Plans &before) const;
    // The slots of ids, or the refusal that names the first unknown one.
    Result<std::vector<int>> slotsOf(const QStringList &ids) const;
    // Answers the waits whose servers have all ended, and those past their time.
    void checkWaiting();
    Answer outcomeOf(const Waiting &waiting) const;

    supervision::Keeper &keeper;
    QString mode;
    std::function<void()> showWindow;
    std::vector<Waiting> waiting;
    QTimer waitTimer;
    QElapsedTimer running;
    MetricsServer metrics;
};

}  // namespace wardix::control
