#pragma once

#include "catalogue/keeper_options.h"
#include "supervision/notice_pacing.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

namespace wardix::supervision {

// One alert for a webhook: what happened to a server (or, at start-up, to
// the servers wanted running), as docs/webhook.md describes it.
struct Alert {
    enum class Kind {
        Ended,            // nobody stopped it
        CrashLoop,
        NotAnswering,     // stopped for not answering, to be restarted
        OverMemoryLimit,  // stopped over its memory limit, to be restarted
        StartFailed,      // its restart could not start it
        WantedDown,       // the keeper started and found servers wanted running down
    };

    Kind kind = Kind::Ended;
    QString id;        // the server; empty for WantedDown
    QStringList ids;   // WantedDown: the servers found down
    QString detail;    // the last of it as the Comments cell said it; for WantedDown what became of them
    int count = 1;     // what happened, told together
    std::chrono::system_clock::time_point since;  // when the first of them came
    std::chrono::system_clock::time_point time;   // when told

    static Alert of(const PacedNotice &notice, std::chrono::system_clock::time_point now);
};

// The body a webhook of kind is sent for alert; host: the keeper's machine.
QByteArray webhookBody(catalogue::KeeperOptions::WebhookKind kind, const Alert &alert, const QString &host);

}  // namespace wardix::supervision
