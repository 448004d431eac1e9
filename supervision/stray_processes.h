#pragma once

#include "platform/clock.h"
#include "platform/process_services.h"

#include <QString>

#include <optional>
#include <vector>

namespace wardix::supervision {

// Processes a server left running when its own process ended, or started
// beside it in sessions of their own: asked to end, and ended by force once
// their deadline has passed, so that no server ever runs beside its remains.
class StrayProcesses {
public:
    using SteadyTime = platform::Clock::SteadyTime;

    explicit StrayProcesses(platform::ProcessServices &processes) : processes(processes) {}

    // Asks each of found, id's, to end by deadline; those asked already keep
    // their deadline. Returns how many were new.
    int end(const QString &id, const std::vector<platform::ProcessIdentity> &found, SteadyTime deadline);
    // When the last of id's still running is to be ended by force, or nothing when none runs.
    std::optional<SteadyTime> deadline(const QString &id) const;
    // Ends id's at once.
    void force(const QString &id);
    // Forgets those that have ended and forces those past their deadline;
    // returns whether any were forgotten.
    bool check(SteadyTime now);
    bool any() const { return !strays.empty(); }

private:
    struct Stray {
        QString id;
        platform::ProcessIdentity process;
        SteadyTime deadline;
        bool forced = false;
    };
    bool hasEnded(const Stray &stray) const;

    platform::ProcessServices &processes;
    std::vector<Stray> strays;
};

}  // namespace wardix::supervision
