#include "support/window_fixture.h"

#include "catalogue/server_settings.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

using namespace std::chrono_literals;
using wardix::supervision::RunState;
using wardix::test::WindowFixture;

// A real "Dr. Watson" window on the test's X display, and a server that has
// just crashed; the restart pass is run by hand.
class CrashDialogTest : public WindowFixture, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        if (qgetenv("DISPLAY").isEmpty() || QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs a real X display";
        drWatson.start(DR_WATSON_WINDOW_PATH, {});
        ASSERT_TRUE(drWatson.waitForReadyRead(20000));
        ASSERT_TRUE(drWatson.readAll().contains("shown"));

        ASSERT_TRUE(wardix::catalogue::ServerSettings().saveProgramAndCommandLine("crashy", FAKE_SERVER_PATH, "--exit 1").ok());
        open("crashy\r\n");
        list().selectRow(1);
        progMon->launchSelected();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            progMon->supervisor().poll();
            return (server(1).state == RunState::RestartPending);
        }, 10000));
    }

    void TearDown() override
    {
        drWatson.kill();
        drWatson.waitForFinished();
        if (progMon && server(1).process.pid > 0)
            kill(server(1).process.pid, SIGKILL);
    }

    QProcess drWatson;
};

// "Windows NT" closes the crash window before the restart; "Windows 95/98"
// leaves it alone. Either way the server is restarted and logged.
TEST_P(CrashDialogTest, ServerSystemDecidesWhetherTheCrashWindowIsClosed)
{
    storeRestartOptions("crashy", "30", !GetParam());
    clock.advance(30s);  // the Delay
    progMon->supervisor().runPass();
    const bool closesTheWindow = GetParam();
    EXPECT_EQ(drWatson.waitForFinished(closesTheWindow ? 15000 : 1000), closesTheWindow);
    if (closesTheWindow) {
        EXPECT_EQ(drWatson.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(drWatson.exitCode(), 0);
    } else {
        EXPECT_EQ(drWatson.state(), QProcess::Running);
    }
    EXPECT_FALSE((server(1).state == RunState::RestartPending));
    EXPECT_TRUE(readFile("restart.log").startsWith("Restarting: Program with ID crashy ("));
}

INSTANTIATE_TEST_SUITE_P(WindowsNtOrNot, CrashDialogTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "WindowsNt" : "Windows9x"; });

}  // namespace
