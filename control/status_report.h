#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

namespace wardix::supervision {
struct PlannedStop;
struct ServerState;
}

namespace wardix::control {

// A server as `wardix status` gives it, with these stable fields:
//   id, state ("idle", "running", "restart-pending", "stopping", "stopped",
//   "preparing": its before-start command runs, its start follows),
//   pid (null when no process of it runs), upSince (ISO 8601 UTC, or null),
//   upTime (as the list shows it), restarts, wanted ("running" from the
//   operator's start to the operator's stop, else "stopped"), crashLoop
//   (true while it ends again and again soon after its start), lastEnd
//   ({"status", "at"}, or null), comment, cpu (percent of one core since the
//   poll before) and memoryBytes (resident, all its processes together), both
//   null unless it runs and has been measured. The keeper adds schedule
//   ("04:00,16:30", or empty), env (the names its own environment sets, and
//   those it takes out with a leading "-"; never the values), console
//   ("stdin", "rcon", or null for none) and planned (plannedFields).
QJsonObject statusFields(const supervision::ServerState &server);
// A restart or stop planned ahead: {"action": "restart" or "stop", "at": ISO 8601 UTC}, or null.
QJsonValue plannedFields(const std::optional<supervision::PlannedStop> &plan);

// The servers as a table, one line each under a heading line.
QString statusTable(const QJsonArray &servers);

}  // namespace wardix::control
