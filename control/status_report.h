#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <chrono>

namespace wardix::supervision {
struct ServerState;
}

namespace wardix::control {

// A server as `wardix status` gives it, with these stable fields:
//   id, state ("idle", "running", "restart-pending", "stopping", "stopped"),
//   pid (null when no process of it runs), upSince (ISO 8601 UTC, or null),
//   upTime (as the list shows it), restarts, wanted ("running" from the
//   operator's start to the operator's stop, else "stopped"), crashLoop
//   (true while it ends again and again soon after its start), lastEnd
//   ({"status", "at"}, or null), comment, cpu (percent of one core since the
//   poll before) and memoryBytes (resident, all its processes together), both
//   null unless it runs and has been measured. The keeper adds schedule
//   ("04:00,16:30", or empty) and env (the names its own environment sets,
//   and those it takes out with a leading "-"; never the values).
QJsonObject statusFields(const supervision::ServerState &server);

// The servers as a table, one line each under a heading line.
QString statusTable(const QJsonArray &servers);

}  // namespace wardix::control
