/*
 * Checks that removing a server through the catalogue editor takes its stored options with it. Two
 * servers get the same settings, one is removed and added again under its ID, and the stored
 * values of both are compared; removing the other then has to leave the scheduler with nothing to
 * wake for.
 */
#include "support/supervision_fixture.h"

#include "catalogue/server_settings.h"
#include "supervision/daily_restarts.h"
#include "supervision/health_probe.h"

namespace {

using wardix::catalogue::ServerSettings;

class CatalogueEditorTest : public wardix::test::SupervisionFixture {
protected:
    wardix::supervision::CatalogueEditor &editor() { return progMon->keeper().editor(); }
};

// A server removed and added again under its ID starts with the defaults:
// no Delay, server system, schedule or probe of the one removed.
TEST_F(CatalogueEditorTest, AServerAddedAgainStartsClean)
{
    registerServer("other", "");
    registerServer("srv", "");
    openWith("other\r\nsrv\r\n");
    // Both servers get identical values that differ from the defaults, so any later difference
    // between them comes from the removal.
    for (const QString id : {"other", "srv"}) {
        ASSERT_TRUE(editor().setRestartOptions(id, "3", "1").done);
        ASSERT_TRUE(editor().setSchedule(id, {QTime(4, 0)}).done);
        ASSERT_TRUE(editor().setProbe(id, "udp 127.0.0.1:27015 ff").done);
        ASSERT_TRUE(editor().setProbeNumber(id, "probe-every", "2").done);
    }

    // Slots count from 1 in catalogue order: "other" is 1 and "srv" is 2.
    ASSERT_TRUE(editor().remove(2).done);
    ASSERT_TRUE(editor().add("srv", FAKE_SERVER_PATH, "").done);

    const ServerSettings stored;
    EXPECT_EQ(stored.delay("srv"), ServerSettings::defaultDelay());
    EXPECT_EQ(stored.serverType("srv"), ServerSettings::defaultServerType());
    EXPECT_EQ(stored.schedule("srv"), "");
    EXPECT_FALSE(wardix::supervision::storedProbe(stored, "srv"));
    EXPECT_EQ(wardix::supervision::storedProbeTimes(stored, "srv").everySeconds,
              wardix::supervision::ProbeTimes().everySeconds);
    // The other server keeps its own.
    EXPECT_EQ(stored.delay("other"), "3");
    EXPECT_EQ(stored.schedule("other"), "04:00");
    EXPECT_TRUE(wardix::supervision::storedProbe(stored, "other"));

    // "srv" came back without a schedule, so the 04:00 of "other" was the last one left.
    ASSERT_TRUE(editor().remove(1).done);
    EXPECT_FALSE(progMon->keeper().schedules().nextWake()) << "woken for a removed server's schedule";
}

}  // namespace
