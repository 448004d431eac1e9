#include "catalogue/server_table.h"

#include <gtest/gtest.h>

using wardix::catalogue::ServerTable;
using wardix::catalogue::SlotState;
using namespace std::chrono_literals;

namespace {

const ServerTable::TimePoint T0 = ServerTable::TimePoint{} + 1000h;

TEST(ServerTableTest, ProgramStartAndStartUpValues)
{
    ServerTable table;
    EXPECT_EQ(table.serverCount(), 0);
    EXPECT_EQ(table.processId(1), 0);
    EXPECT_EQ(table.state(50), SlotState::NotWatched);

    table.initialiseSlots();
    for (int slot : {1, 25, 50}) {
        EXPECT_EQ(table.processId(slot), -1);
        EXPECT_EQ(table.restartCount(slot), 0);
        EXPECT_FALSE(table.Monitored(slot));
        EXPECT_FALSE(table.RestartPending(slot));
        EXPECT_EQ(table.startTime(slot), ServerTable::TimePoint{});
    }
    EXPECT_THROW(table.state(0), std::out_of_range);
    EXPECT_THROW(table.state(51), std::out_of_range);
}

TEST(ServerTableTest, FiftyFirstIdIsRefused)
{
    ServerTable table;
    for (int i = 1; i <= 50; ++i)
        ASSERT_TRUE(table.AddServerSlot(QString::number(i)));
    EXPECT_TRUE(table.isFull());
    EXPECT_FALSE(table.AddServerSlot("51"));
    EXPECT_EQ(table.serverCount(), 50);
    EXPECT_EQ(table.serverId(50), "50");
}

TEST(ServerTableTest, SlotMovesThroughWatchedAndPending)
{
    ServerTable table;
    table.initialiseSlots();
    table.recordLaunch(3, 111, T0);
    EXPECT_EQ(table.state(3), SlotState::Watched);
    EXPECT_EQ(table.processId(3), 111);
    EXPECT_EQ(table.startTime(3), T0);

    table.recordExit(3, 1);
    EXPECT_EQ(table.state(3), SlotState::RestartPending);
    EXPECT_EQ(table.restartCount(3), 1);
    EXPECT_THROW(table.recordExit(3, 2), std::logic_error);

    // An operator's start of a pending slot leaves the restart pending.
    table.recordLaunch(3, 222, T0 + 1min);
    EXPECT_EQ(table.state(3), SlotState::RestartPending);
    EXPECT_EQ(table.processId(3), 222);

    table.recordRelaunch(3, 333, T0 + 2min);
    EXPECT_EQ(table.state(3), SlotState::Watched);
    EXPECT_EQ(table.processId(3), 333);
    EXPECT_EQ(table.startTime(3), T0 + 2min);
    EXPECT_EQ(table.restartCount(3), 1);
    EXPECT_THROW(table.recordRelaunch(3, 444, T0), std::logic_error);
}

TEST(ServerTableTest, RemovingAnIdMovesLaterStateUpWithTheIds)
{
    ServerTable table;
    table.replaceIds({"a", "gone", "b", "gone", "c"});
    table.initialiseSlots();
    table.recordLaunch(1, 101, T0);
    table.recordLaunch(2, 102, T0);
    table.recordLaunch(3, 103, T0 + 1min);
    table.recordExit(3, 4);
    table.recordLaunch(5, 105, T0 + 2min);

    const auto unwatched = table.removeRunTimeStateOf("gone");
    EXPECT_EQ(unwatched, (std::vector<std::int32_t>{102}));

    EXPECT_EQ(table.processId(1), 101);
    EXPECT_EQ(table.processId(2), 103);
    EXPECT_EQ(table.state(2), SlotState::RestartPending);
    EXPECT_EQ(table.restartCount(2), 4);
    EXPECT_EQ(table.processId(3), 105);
    EXPECT_EQ(table.startTime(3), T0 + 2min);
    for (int freed : {4, 5}) {
        EXPECT_EQ(table.state(freed), SlotState::NotWatched) << freed;
        EXPECT_EQ(table.processId(freed), -1) << freed;
        EXPECT_EQ(table.restartCount(freed), 0) << freed;
    }
}

}  // namespace
