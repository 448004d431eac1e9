#include "support/supervision_fixture.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

#include <csignal>

namespace {

using wardix::supervision::RunState;
using BrowseDialogTest = wardix::test::SupervisionFixture;

// The real dialog: a poll and a restart go on while it is open, and the file
// chosen in it arrives once it closes.
TEST_F(BrowseDialogTest, ServersAreWatchedAndRestartedWhileTheBrowseDialogIsOpen)
{
    realDialogs = true;
    timing.pollIntervalMs = 50;
    timing.msPerDelaySecond = 0;  // the restart is due as soon as the end is seen
    registerServer("srv", "");
    open("srv\r\n");
    progMon->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(progMon.get()));
    launch(1);
    const int first = server(1).process.pid;
    ASSERT_GT(first, 0);

    progMon->findChild<QTabWidget *>("MolTab")->setCurrentWidget(&editor());
    QTest::mouseClick(editor().browseButton, Qt::LeftButton);
    const QPointer<QFileDialog> dialog = progMon->findChild<QFileDialog *>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->windowTitle(), "Locate Program File");

    kill(first, SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(server(1).state == RunState::Running && server(1).process.pid != first, 20000);
    rememberStarted(1);
    EXPECT_EQ(server(1).restarts, 1);
    EXPECT_EQ(logLines().size(), 1);
    ASSERT_TRUE(dialog->isVisible());

    // As the operator chooses it: typed into the dialog's file name box.
    auto *fileName = dialog->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_TRUE(fileName);
    QTest::keyClicks(fileName, FAKE_SERVER_PATH);
    QTest::keyClick(fileName, Qt::Key_Return);
    QTRY_VERIFY(!dialog);  // closed and gone
    EXPECT_EQ(editor().programBox->text(), FAKE_SERVER_PATH);
}

}  // namespace
