#pragma once

#include <QString>
#include <QStringList>

namespace wardix::control {

// The command line's ends of an events subscription. Both run until the
// keeper ends or drops them, or the user interrupts them, and return the exit
// code.

// Writes each event as it happens, one line each: "2026-12-17 14:02:03 srv1
// ended: exit 3", or with json the line the keeper sent.
int followEvents(const QString &dataFolder, bool json);

// Shows the status table of ids (all servers when empty), and again after
// every change with that change under it: in a terminal in place of the one
// before, else one table after another.
int watchStatus(const QString &dataFolder, const QStringList &ids);

}  // namespace wardix::control
