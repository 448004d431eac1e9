/*
 * Runs dismissWithEscape against helper windows living in processes of their own. A test opens
 * windows through startWindow, passes a title prefix to the automation object, then judges the
 * outcome by the processes rather than by the return value alone: exit code 0 counts as closed by
 * Escape, and a process still running counts as left alone. The fixture keeps the process handles
 * in windows_ until TearDown, so these checks can still query a process that has ended.
 */
#include "platform/utf16_win.h"
#include "platform/window_automation.h"
#include "support/shown_window_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <deque>

namespace {

using namespace std::chrono_literals;
using wardix::platform::createWindowAutomation;
using wardix::platform::WindowAutomation;
using wardix::test::shownWindowOf;

// Long enough for a loaded machine; only a broken build ever waits this long.
constexpr auto kStartTimeout = 20s;
constexpr DWORD kStartTimeoutMs = 20'000;
constexpr DWORD kExitTimeoutMs = 15'000;
// How long a window must survive to show it got no Escape.
constexpr DWORD kSurvivalGraceMs = 500;

// Polls done about every 20 ms. The condition is tested before the deadline, so one that already
// holds returns true at once, even with a zero timeout.
template <class Predicate>
bool within(std::chrono::milliseconds timeout, Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A plain record that copies freely: startWindow copies its local one into windows_, and both then
// hold the same handles. A destructor closing them would therefore invalidate the stored copy;
// TearDown closes them instead.
struct Window {
    std::string title;
    PROCESS_INFORMATION process{};
};

class WindowAutomationWinTest : public testing::Test {
protected:
    void TearDown() override
    {
        for (Window &window : windows_) {
            // Ends windows a test left open. For a process that has already exited the call just
            // fails, and the result is ignored.
            TerminateProcess(window.process.hProcess, 1);
            CloseHandle(window.process.hProcess);
            CloseHandle(window.process.hThread);
        }
    }

    // Starts the helper window and waits until it is on screen (or, hidden,
    // until it runs its message loop); null on failure.
    Window *startWindow(const std::string &title, bool hidden = false)
    {
        const std::filesystem::path program = DR_WATSON_WINDOW_PATH;
        // The quotes keep a path or title with spaces as one argument, giving for example "<path>"
        // "Dr. Watson" hidden. Titles must not contain a quote mark, since nothing here escapes
        // one.
        std::wstring line = L"\"" + program.wstring() + L"\" \"" + wardix::platform::toUtf16(title).value() + L"\"" + (hidden ? L" hidden" : L"");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        Window window{title};
        // CreateProcessW may write to its command line buffer, so line must be a modifiable
        // string.
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &window.process)) {
            ADD_FAILURE() << "cannot start " << DR_WATSON_WINDOW_PATH << ": error " << GetLastError();
            return nullptr;
        }
        // Stored before the wait below, so that TearDown also ends a process whose window never
        // appeared.
        windows_.push_back(window);
        if (hidden) {
            WaitForInputIdle(window.process.hProcess, kStartTimeoutMs);
            return &windows_.back();
        }
        if (!within(kStartTimeout, [&] { return shownWindowOf(window.process.dwProcessId) != nullptr; })) {
            ADD_FAILURE() << "window \"" << title << "\" did not appear";
            return nullptr;
        }
        return &windows_.back();
    }

    // The exit code once the window's process ended; nothing while it runs.
    static std::optional<DWORD> exitCodeOf(const Window &window, DWORD waitMs)
    {
        // waitMs is an upper limit: the wait returns as soon as the process ends.
        if (WaitForSingleObject(window.process.hProcess, waitMs) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(window.process.hProcess, &code);
        return code;
    }

    // The ASSERT leaves only this function, before the empty optional would be dereferenced; the
    // calling test carries on.
    static void expectClosedByEscape(const Window &window)
    {
        const std::optional<DWORD> code = exitCodeOf(window, kExitTimeoutMs);
        ASSERT_TRUE(code.has_value()) << "window \"" << window.title << "\" is still open";
        EXPECT_EQ(*code, 0u) << "window \"" << window.title << "\" was not closed by Escape";
    }

    // Passing takes the full grace of 500 ms for each window, so four survivors cost about two
    // seconds.
    static void expectStillOpen(const Window &window)
    {
        const std::optional<DWORD> code = exitCodeOf(window, kSurvivalGraceMs);
        EXPECT_FALSE(code.has_value()) << "window \"" << window.title << "\" was closed (exit code "
                                       << code.value_or(0) << ")";
    }

    std::unique_ptr<WindowAutomation> automation_ = createWindowAutomation();
    std::deque<Window> windows_;  // a deque: pointers to its windows stay valid as it grows
};

TEST_F(WindowAutomationWinTest, ClosesWindowTitledExactlyAsAsked)
{
    const Window *window = startWindow("Dr. Watson");
    ASSERT_TRUE(window);

    EXPECT_TRUE(automation_->dismissWithEscape("Dr. Watson"));
    expectClosedByEscape(*window);
}

TEST_F(WindowAutomationWinTest, ClosesWindowWhoseTitleBeginsWithThePrefix)
{
    struct Case {
        std::string title;
        std::string prefix;
    };
    // The prefix may end in the middle of a word, as in "Dr. Watsonx", and pattern characters such
    // as [1]+?* stand for themselves. The last title mixes UTF-8 characters of two, three and four
    // bytes; its literal is split before the e because \x9f would otherwise take that letter as a
    // further hex digit.
    const Case cases[] = {
        {"Dr. Watson - crash report", "Dr. Watson"},
        {"Dr. Watsonx", "Dr. Watson"},
        {"Dr. Watson (pid 42) [1]+?* - report", "Dr. Watson (pid 42) [1]+?*"},
        {"Dr. Watson \xe2\x80\x93 Absturz f\xc3\xbcr Stra\xc3\x9f" "e \xf0\x9f\x98\x80",
         "Dr. Watson \xe2\x80\x93 Absturz f\xc3\xbcr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const Window *window = startWindow(c.title);
        ASSERT_TRUE(window);

        EXPECT_TRUE(automation_->dismissWithEscape(c.prefix));
        // Also waits for this window to go before the next case starts, as its title could match
        // the next prefix too.
        expectClosedByEscape(*window);
    }
}

TEST_F(WindowAutomationWinTest, ReturnsFalseWhenNoWindowHasTheTitle)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(automation_->dismissWithEscape("Dr. Watson"));
}

TEST_F(WindowAutomationWinTest, LeavesWindowsWhoseTitleDoesNotBeginWithThePrefix)
{
    // Prefix inside the title; other case; a different character; too short.
    for (const std::string title : {"Not Dr. Watson", "dr. watson", "Dr- Watson", "Dr. Watso"})
        ASSERT_TRUE(startWindow(title)) << title;

    // One call faces all four near misses at once. "Dr. Watso" has 9 characters against the
    // prefix's 10, so a comparison limited to the shorter length would wrongly accept it.
    EXPECT_FALSE(automation_->dismissWithEscape("Dr. Watson"));
    for (const Window &window : windows_)
        expectStillOpen(window);
}

TEST_F(WindowAutomationWinTest, IgnoresAnEmptyOrMalformedPrefix)
{
    const Window *window = startWindow("Dr. Watson");
    ASSERT_TRUE(window);

    // An empty prefix begins every title: it must not pick an arbitrary window.
    EXPECT_FALSE(automation_->dismissWithEscape(""));
    // \xc3 opens a two-byte UTF-8 character whose second byte is absent. The text before it does
    // begin the open window's title, so merely dropping the bad byte would close that window.
    EXPECT_FALSE(automation_->dismissWithEscape("Dr. Wats\xc3"));
    expectStillOpen(*window);
}

TEST_F(WindowAutomationWinTest, IgnoresHiddenWindows)
{
    const Window *hidden = startWindow("Dr. Watson", true);
    ASSERT_TRUE(hidden);

    // The title matches exactly, so only being hidden keeps this window from being chosen.
    EXPECT_FALSE(automation_->dismissWithEscape("Dr. Watson"));
    expectStillOpen(*hidden);
}

TEST_F(WindowAutomationWinTest, ClosesTheMatchingWindowAndNotTheOneInFront)
{
    const Window *report = startWindow("Dr. Watson - crash report");
    ASSERT_TRUE(report);
    const Window *bystander = startWindow("Not Dr. Watson");
    ASSERT_TRUE(bystander);
    // Under Wine the window comes to the front once the X server has acted.
    const HWND front = shownWindowOf(bystander->process.dwProcessId);
    SetForegroundWindow(front);
    ASSERT_TRUE(within(kStartTimeout, [&] { return GetForegroundWindow() == front; }));

    // An Escape that simply went to the foreground window would reach the bystander and fail both
    // checks below.
    EXPECT_TRUE(automation_->dismissWithEscape("Dr. Watson"));
    expectClosedByEscape(*report);
    expectStillOpen(*bystander);
}

TEST_F(WindowAutomationWinTest, PrefersTheExactTitleOverALongerOne)
{
    const Window *longer = startWindow("Dr. Watson - crash report");
    ASSERT_TRUE(longer);
    const Window *exact = startWindow("Dr. Watson");
    ASSERT_TRUE(exact);

    // Both titles begin with the prefix, and the longer one was opened first.
    EXPECT_TRUE(automation_->dismissWithEscape("Dr. Watson"));
    expectClosedByEscape(*exact);
    expectStillOpen(*longer);

    // With the exact match gone, the same prefix now falls to the longer title.
    EXPECT_TRUE(automation_->dismissWithEscape("Dr. Watson"));
    expectClosedByEscape(*longer);
}

}  // namespace
