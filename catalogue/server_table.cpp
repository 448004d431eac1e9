#include "catalogue/server_table.h"

#include <stdexcept>

namespace wardix::catalogue {

void ServerTable::checkSlot(int slot)
{
    if (slot < 1 || slot > MaxServers)
        throw std::out_of_range("server slot out of range");
}

const QString &ServerTable::serverId(int slot) const
{
    checkSlot(slot);
    return ServerIds[slot];
}

bool ServerTable::AddServerSlot(const QString &id)
{
    if (isFull())
        return false;
    ++ServerCount;
    ServerIds[ServerCount] = id;
    return true;
}

void ServerTable::replaceIds(const QStringList &ids)
{
    ServerCount = 0;
    for (const QString &id : ids) {
        if (!AddServerSlot(id))
            break;
    }
}

SlotState ServerTable::state(int slot) const
{
    checkSlot(slot);
    return slots[slot].state;
}

std::int32_t ServerTable::processId(int slot) const
{
    checkSlot(slot);
    return slots[slot].processId;
}

ServerTable::TimePoint ServerTable::startTime(int slot) const
{
    checkSlot(slot);
    return slots[slot].startTime;
}

std::int16_t ServerTable::restartCount(int slot) const
{
    checkSlot(slot);
    return slots[slot].restartCount;
}

void ServerTable::initialiseSlots()
{
    for (int slot = 1; slot <= MaxServers; ++slot) {
        slots[slot].state = SlotState::NotWatched;
        slots[slot].processId = -1;
        slots[slot].restartCount = 0;
    }
}

void ServerTable::recordLaunch(int slot, std::int32_t pid, TimePoint when)
{
    checkSlot(slot);
    RunTimeState &s = slots[slot];
    s.processId = pid;
    s.startTime = when;
    if (s.state == SlotState::NotWatched)
        s.state = SlotState::Watched;
}

void ServerTable::recordExit(int slot, std::int16_t restartCount)
{
    checkSlot(slot);
    RunTimeState &s = slots[slot];
    if (s.state != SlotState::Watched)
        throw std::logic_error("only a watched slot can end");
    s.restartCount = restartCount;
    s.state = SlotState::RestartPending;
}

void ServerTable::recordRelaunch(int slot, std::int32_t pid, TimePoint when)
{
    checkSlot(slot);
    RunTimeState &s = slots[slot];
    if (s.state != SlotState::RestartPending)
        throw std::logic_error("only a pending slot can be relaunched");
    s.processId = pid;
    s.startTime = when;
    s.state = SlotState::Watched;
}

std::vector<std::int32_t> ServerTable::removeRunTimeStateOf(const QString &id)
{
    std::vector<std::int32_t> unwatched;
    int kept = 0;
    for (int slot = 1; slot <= ServerCount; ++slot) {
        if (ServerIds[slot] == id) {
            if (slots[slot].state != SlotState::NotWatched)
                unwatched.push_back(slots[slot].processId);
            continue;
        }
        slots[++kept] = slots[slot];
    }
    for (int slot = kept + 1; slot <= ServerCount; ++slot)
        slots[slot] = RunTimeState{SlotState::NotWatched, -1, {}, 0};
    return unwatched;
}

}  // namespace wardix::catalogue
