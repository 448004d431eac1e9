/*
 * Starts real child processes through a ProcessServices object and checks what Windows and the
 * children themselves report back. The fixture points an environment variable at a temporary
 * directory; a started server leaves a record there under its pid, and the tests compare that
 * record with what they asked for. Beside the handle the services hold, the fixture keeps one of
 * its own per child it starts, so a test can wait for, kill or read the exit code of a process
 * without going through the code under test. Order matters for exit codes: the first query that
 * finds a child ended uses up its code. Tests on inheritance, error mode and handle counts also
 * check that a start leaves the test process itself unchanged.
 */
#include "platform/owned_handle_win.h"
#include "platform/process_services.h"
#include "platform/server_console.h"
#include "support/fake_server_record.h"
#include "support/shown_window_win.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using wardix::platform::createProcessServices;
using wardix::platform::exitText;
using wardix::platform::OwnedHandle;
using wardix::platform::ExitStatus;
using wardix::platform::ProcessIdentity;
using wardix::platform::ProcessServices;
using wardix::platform::ProcessState;
using wardix::platform::ProcessStatus;
using wardix::platform::StartRequest;
using StartResult = wardix::Result<int>;
using wardix::test::Args;
using wardix::test::readRecord;
using wardix::test::recordedPids;
using wardix::test::shownWindowOf;
using wardix::test::Record;
using wardix::test::waitUntil;

// The u8string of a path consists of char8_t, which does not convert to std::string, so the bytes
// are copied one by one. Non-ASCII names come out as UTF-8 whatever the system's code page is.
std::string utf8(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Goes through char8_t on purpose: a path built from plain char text on Windows is read in the
// system's narrow encoding, which would garble names such as the ones TempDir makes.
fs::path fromUtf8(const std::string &text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

// A fresh directory whose name is not ASCII, so every path built on it is not either.
class TempDir {
public:
    // The stem keeps two directories of one process apart, and the pid keeps apart test processes
    // that run at the same time. Failure leaves path() empty, which the fixture checks in SetUp.
    explicit TempDir(const std::wstring &stem)
    {
        const fs::path candidate = fs::temp_directory_path()
            / (L"wardix " + stem + L" \u00fc\u00e9\u65e5 " + std::to_wstring(GetCurrentProcessId()));
        std::error_code error;
        // The same name comes up again for the next test in this process, or for a later process
        // with a reused pid, so leftovers are cleared first.
        fs::remove_all(candidate, error);
        // create_directories returns false for a directory that already exists as well as for an
        // error. If the removal above did not succeed, path_ therefore stays empty and no test
        // runs on old contents.
        if (fs::create_directories(candidate, error))
            path_ = candidate;
    }
    ~TempDir()
    {
        std::error_code ignored;
        // An empty path_ means nothing was created here, so there is nothing to remove. The
        // error_code overload keeps the destructor from throwing.
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// The handles this process holds, from the system's handle table: Wine
// answers GetProcessHandleCount with 0 whatever is open.
std::size_t handleCount()
{
    // Laid over the raw bytes the system call returns, so the order and width of the fields must
    // stay as they are, including those the count does not read.
    struct Entry {
        PVOID object;
        ULONG_PTR ownerPid;
        ULONG_PTR value;
        ULONG grantedAccess;
        USHORT creatorBackTraceIndex;
        USHORT objectTypeIndex;
        ULONG attributes;
        ULONG reserved;
    };
    struct Table {
        ULONG_PTR count;
        ULONG_PTR reserved;
        // Stands for the first of count entries; the rest follow directly behind it in the buffer,
        // past the end of this struct.
        Entry entries[1];
    };
    constexpr auto kExtendedHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(64);
    constexpr NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000004L);

    std::vector<char> buffer(1 << 16);
    NTSTATUS status = kBufferTooSmall;
    // The table covers the whole system and can grow between two calls, so its size cannot be
    // settled beforehand. The buffer starts at 64 KiB and doubles (128 KiB, 256 KiB and so on)
    // until a call fits.
    while ((status = NtQuerySystemInformation(kExtendedHandleInformation, buffer.data(),
                                              static_cast<ULONG>(buffer.size()), nullptr))
           == kBufferTooSmall)
        buffer.resize(buffer.size() * 2);
    if (status != 0) {
        // A count of 0 alone could go unnoticed, because two failed readings compare equal. The
        // recorded failure makes the test fail even then.
        ADD_FAILURE() << "cannot read the handle table: status " << std::hex << status;
        return 0;
    }
    const auto *table = reinterpret_cast<const Table *>(buffer.data());
    std::size_t ours = 0;
    // The comparison adds 1 for an entry that belongs to this process and 0 for any other.
    for (ULONG_PTR i = 0; i < table->count; ++i)
        ours += table->entries[i].ownerPid == GetCurrentProcessId();
    return ours;
}

// GoogleTest builds a new fixture object for each test, so directories, services and handles are
// not shared between tests. TearDown runs before the members are destroyed, which ends the
// children before their directories are removed.
class ProcessServicesWinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The TempDir constructor reports nothing itself; an empty path is its sign of failure. A
        // fatal failure here skips the test body, but TearDown still runs.
        ASSERT_FALSE(records_.path().empty());
        ASSERT_FALSE(scratch_.path().empty());
        // Set in our own environment, from which a child takes its copy when it starts, so this
        // has to come before any start.
        SetEnvironmentVariableW(L"FAKE_SERVER_RECORD_DIR", records_.path().c_str());
    }

    void TearDown() override
    {
        // Whatever a failed test left running.
        for (auto &[pid, handle] : ours_) {
            // For a process that has already ended this call simply fails, so tests need not
            // remove the children they have finished with.
            TerminateProcess(handle, 1);
            CloseHandle(handle);
        }
        SetEnvironmentVariableW(L"FAKE_SERVER_RECORD_DIR", nullptr);
    }

    // Tests start their children through here so that TearDown can end them even when an assertion
    // leaves the test early. A failed start adds no entry to ours_.
    StartResult start(const std::string &program, const std::string &commandLine,
                      const std::string &workingDirectory = {}, const std::string &outputPath = {},
                      const std::string &consolePath = {})
    {
        StartResult result = services_->start({program, commandLine, workingDirectory, outputPath, {}, consolePath});
        // Opened at once: while the services hold their own handle, the pid
        // cannot name another process yet.
        if (result.ok()) {
            // The rights match the helpers below: terminate for kill, limited query for
            // GetExitCodeProcess, synchronize for the waits. FALSE keeps the handle from being
            // inherited by children started later.
            ours_[result.value()] = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE,
                                                FALSE, static_cast<DWORD>(result.value()));
        }
        return result;
    }

    // Starts the fake server; 0 if that failed.
    int startServer(const std::string &commandLine, const std::string &workingDirectory = {},
                    const std::string &outputPath = {})
    {
        const StartResult result = start(FAKE_SERVER_PATH, commandLine, workingDirectory, outputPath);
        // ASSERT macros return without a value and cannot be used in a function that returns one.
        // The failure is recorded here, and callers stop on the pid 0 with ASSERT_GT. The message
        // is asked for only on a failed result.
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.message());
        return result.ok() ? result.value() : 0;
    }

    std::optional<Record> recordOf(int pid) { return readRecord(records_.path(), pid); }

    // The exit code once pid ended by itself; nothing while it still runs.
    std::optional<DWORD> exitCodeOf(int pid, DWORD waitMs)
    {
        // Works for pids in ours_ only; at() throws for any other.
        const HANDLE handle = ours_.at(pid);
        // The wait decides whether the process has ended, not the exit code: 259 is what
        // GetExitCodeProcess gives for a running process, yet a server may also exit with it. A
        // waitMs of 0 just polls.
        if (WaitForSingleObject(handle, waitMs) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(handle, &code);
        return code;
    }

    // Ends the process with code 99, which tests look for afterwards. TerminateProcess can return
    // before the process is gone, so without the wait a query made right after it might still find
    // the server running.
    void kill(int pid)
    {
        TerminateProcess(ours_.at(pid), 99);
        WaitForSingleObject(ours_.at(pid), INFINITE);
    }

    void forget(int pid)
    {
        CloseHandle(ours_.at(pid));
        ours_.erase(pid);
    }

    // Polls until a query says Ended. That query takes the exit code with it, so a test that wants
    // the code must wait with exitCodeOf instead and then query once. A pid the services do not
    // watch counts as ended at the first try.
    bool endsByQuery(int pid)
    {
        return waitUntil([&] { return services_->query(pid).status == ProcessStatus::Ended; });
    }

    // copy_file throws if the target exists, so a test has to use a new directory or name for each
    // copy.
    fs::path copyOfServer(const fs::path &directory, const std::wstring &name)
    {
        fs::create_directories(directory);
        fs::copy_file(FAKE_SERVER_PATH, directory / name);
        return directory / name;
    }

    TempDir records_{L"records"};
    TempDir scratch_{L"scratch"};
    // A test may replace this object to play a later run of the program; the children stay
    // reachable through ours_.
    std::unique_ptr<ProcessServices> services_ = createProcessServices();
    // The test's own handles by pid. As long as one is open, Windows does not give its pid to
    // another process, so a key cannot come to mean a different child.
    std::map<int, HANDLE> ours_;
};

// The command line reaches the server as stored, after the quoted program
// path; the server splits it by the C runtime's rules, and nothing in between
// (no cmd.exe) expands or redirects anything.
TEST_F(ProcessServicesWinTest, CommandLineArrivesAsStored)
{
    const struct {
        const char *name;
        std::string commandLine;
        // The arguments after the program path. In the backslash case, those not followed by a
        // quote stay as they are (C:\dir\); two before a quote give one, and the quote closes the
        // argument (C:\with blank\); three before a quote give one backslash and a literal quote
        // (a\"b).
        Args expected;
    } cases[] = {
        {"empty", "", {}},
        {"blanks", "one  two\tthree", {"one", "two", "three"}},
        {"double_quotes", R"("two words" "say \"hi\"" "")", {"two words", "say \"hi\"", ""}},
        {"backslashes", R"(C:\dir\ "C:\with blank\\" a\\\"b)", {"C:\\dir\\", "C:\\with blank\\", "a\\\"b"}},
        {"shell_characters", "%PATH% & echo x | more > out ^ 'single'",
         {"%PATH%", "&", "echo", "x", "|", "more", ">", "out", "^", "'single'"}},
        {"non_ascii", "gr\xc3\xbc\xc3\x9f" "e \"\xc3\xa9t\xc3\xa9 \xc3\xa0\" \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
         {"gr\xc3\xbc\xc3\x9f" "e", "\xc3\xa9t\xc3\xa9 \xc3\xa0", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int pid = startServer(c.commandLine);
        ASSERT_GT(pid, 0);
        const auto record = recordOf(pid);
        ASSERT_TRUE(record);
        // The literals around the macro join at compile time into the quoted path and one blank.
        // The blank is there for an empty command line too.
        EXPECT_EQ(record->commandLine, "\"" FAKE_SERVER_PATH "\" " + c.commandLine);
        Args expected{FAKE_SERVER_PATH};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(record->args, expected);
        kill(pid);
    }
}

// A relative program path is found from our own folder, never through PATH,
// and not again from the server's working directory (the program's folder,
// itself relative then).
TEST_F(ProcessServicesWinTest, ProgramPathIsTakenWhole)
{
    const struct {
        const char *name;
        std::wstring directory;
        std::wstring file;
        bool relative;
    } cases[] = {
        {"blanks", L"dir with blank", L"fake server.exe", false},
        {"non_ascii", L"Verzeichnis \u00e4\u00f6\u00fc", L"\u670d\u52a1\u5668 \U0001F600.exe", false},
        {"relative_to_our_folder", L"bin dir", L"fake server.exe", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path directory = scratch_.path() / c.directory;
        const fs::path copy = copyOfServer(directory, c.file);
        const fs::path ours = fs::current_path();
        // The relative case is looked up from here. The current directory belongs to the whole
        // process, so it is put back right after the start, before an assertion can leave the
        // test; Windows would also not remove scratch_ while it is our current directory.
        fs::current_path(scratch_.path());
        const std::string program = utf8(c.relative ? fs::path(c.directory) / c.file : copy);
        // The relative case gives the server a working directory other than ours. Looking the path
        // up again from there would mean "bin dir\bin dir\fake server.exe", which does not exist.
        const StartResult result = start(program, "x \"y z\"", c.relative ? utf8(directory) : "");
        fs::current_path(ours);
        ASSERT_TRUE(result.ok()) << result.message();
        const auto record = recordOf(result.value());
        ASSERT_TRUE(record);
        // Compares the files themselves, since the same file can be spelled in more than one way.
        // The command line and first argument below must, in contrast, keep the spelling that was
        // passed in, relative or not.
        EXPECT_TRUE(fs::equivalent(fromUtf8(record->image), copy)) << record->image;
        EXPECT_EQ(record->commandLine, "\"" + program + "\" x \"y z\"");
        EXPECT_EQ(record->args, (Args{program, "x", "y z"}));
        kill(result.value());
    }
}

TEST_F(ProcessServicesWinTest, WorkingDirectoryIsTheChildsAlone)
{
    const fs::path given = scratch_.path() / L"work dir \u00df";
    fs::create_directory(given);
    // Serves twice: as the directory expected for an empty request, and as the value our own
    // current directory must still have after each start.
    const fs::path ownBefore = fs::current_path();
    const struct {
        const char *name;
        std::string workingDirectory;
        fs::path expected;
    } cases[] = {
        {"given_directory", utf8(given), given},
        {"empty_means_ours", "", ownBefore},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int pid = startServer("", c.workingDirectory);
        ASSERT_GT(pid, 0);
        const auto record = recordOf(pid);
        ASSERT_TRUE(record);
        EXPECT_TRUE(fs::equivalent(fromUtf8(record->cwd), c.expected)) << record->cwd;
        EXPECT_EQ(fs::current_path(), ownBefore);
        kill(pid);
    }
}

// Whatever our own standard input is, the server reads the null device; it
// is shown minimized without taking the focus; and it gets none of our other
// inheritable handles.
TEST_F(ProcessServicesWinTest, ServerStartsMinimizedOnTheNullDeviceWithNothingElseOfOurs)
{
    // TRUE makes both ends of each pipe inheritable, so a start that passed on whatever can be
    // inherited would hand them to the server.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE stdinRead = nullptr;
    HANDLE stdinWrite = nullptr;
    HANDLE probeRead = nullptr;
    HANDLE probeWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&stdinRead, &stdinWrite, &inheritable, 0));
    ASSERT_TRUE(CreatePipe(&probeRead, &probeWrite, &inheritable, 0));
    const HANDLE ownStdin = GetStdHandle(STD_INPUT_HANDLE);
    // Makes our standard input a pipe for the start, so a server that took it over would record
    // something other than the null device.
    SetStdHandle(STD_INPUT_HANDLE, stdinRead);

    const int pid = startServer("");

    // Restored before the first assertion, so a failed start cannot leave the test process with a
    // closed handle as its standard input.
    SetStdHandle(STD_INPUT_HANDLE, ownStdin);
    CloseHandle(stdinRead);
    CloseHandle(stdinWrite);
    ASSERT_GT(pid, 0);
    const auto record = recordOf(pid);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stdinTarget, "nul");
    EXPECT_EQ(record->show, std::to_string(SW_SHOWMINNOACTIVE));

    // With our write end closed, the pipe is broken unless the server holds a copy.
    CloseHandle(probeWrite);
    DWORD available = 0;
    // Peeking does not block, as a read would if the server did hold a write end. In that case the
    // call would succeed with nothing available, and this check would fail.
    EXPECT_FALSE(PeekNamedPipe(probeRead, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE)) << "the server inherited our pipe";
    CloseHandle(probeRead);
    // Comes last because ending the server closes its handles; killed earlier, it would leave the
    // pipe broken even if it had inherited the write end.
    kill(pid);
}

// The exit code comes with the first query that finds the server ended.
TEST_F(ProcessServicesWinTest, QueryFollowsTheChildUntilItEnds)
{
    const struct {
        const char *name;
        std::string commandLine;
        bool killIt;
        // Exit codes are unsigned here: -1073741819 on the command line is 4294967296 - 1073741819
        // = 3221225477, or 0xC0000005.
        DWORD code;
    } cases[] = {
        {"exit_code_0", "--exit 0", false, 0},
        {"exit_code_3", "--exit 3", false, 3},
        // The exit code that reads as "still active" to GetExitCodeProcess.
        {"exit_code_259", "--exit 259", false, 259},
        {"access_violation_code", "--exit -1073741819", false, 0xC0000005},
        {"terminated", "", true, 99},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int pid = startServer(c.commandLine);
        ASSERT_GT(pid, 0);
        if (c.killIt) {
            // The record shows that the server has come up, so the query below meets a running
            // server rather than one that failed early.
            ASSERT_TRUE(recordOf(pid));
            EXPECT_EQ(services_->query(pid).status, ProcessStatus::Running);
            kill(pid);
        }
        // Waits on the test's own handle, so the query that follows is the first to see the end
        // and still carries the exit code. Waiting with endsByQuery would have used it up.
        ASSERT_TRUE(exitCodeOf(pid, 10'000).has_value());
        const ProcessState ended = services_->query(pid);
        EXPECT_EQ(ended.status, ProcessStatus::Ended);
        EXPECT_EQ(ended.exit.kind, ExitStatus::Kind::Exited);
        // The services hold the code as a signed int; the cast brings back the unsigned value, so
        // that 0xC0000005 compares equal.
        EXPECT_EQ(static_cast<DWORD>(ended.exit.code), c.code);
        const ProcessState again = services_->query(pid);
        EXPECT_EQ(again.status, ProcessStatus::Ended) << "asked again";
        EXPECT_EQ(again.exit.kind, ExitStatus::Kind::Unknown) << "the exit is reported once";
    }
}

TEST(ExitTextWin, SaysHowTheServerEnded)
{
    const struct {
        // The code is a signed int, so 0xC0000005 is stored as -1073741819. The cases expect such
        // negative values as eight hex digits and 0 and 3 in decimal; for an unknown end the code
        // is left out.
        ExitStatus status;
        const char *text;
    } cases[] = {
        {{ExitStatus::Kind::Exited, 0}, "exit 0"},
        {{ExitStatus::Kind::Exited, 3}, "exit 3"},
        // Windows keeps exit codes unsigned: exit(-1) arrives as 0xFFFFFFFF.
        {{ExitStatus::Kind::Exited, -1}, "exit 0xFFFFFFFF"},
        {{ExitStatus::Kind::Exited, static_cast<int>(0xC0000005)}, "exit 0xC0000005"},
        {{ExitStatus::Kind::Exited, static_cast<int>(0xC000013A)}, "exit 0xC000013A"},
        {{ExitStatus::Kind::Unknown, 0}, "ended"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exitText(c.status), c.text);
}

// Both outputs go to the log file, after what it already holds; without a
// log file they go nowhere.
TEST_F(ProcessServicesWinTest, OutputIsAppendedToTheLogFile)
{
    const fs::path log = scratch_.path() / L"server é.log";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the server starts. Binary mode keeps the line end a single byte for the exact
    // comparison below.
    std::ofstream(log, std::ios::binary) << "before\n";
    const std::string text = "hello gr\xc3\xbc\xc3\x9f" "e";

    // The server says the text on both of its outputs, which is why the expected content holds it
    // twice.
    const int pid = startServer("--say \"" + text + "\" --exit 0", "", utf8(log));
    ASSERT_GT(pid, 0);
    // The file is read only after the server has ended, when it can write no more.
    ASSERT_TRUE(endsByQuery(pid));
    // Runs without a log path while the log still exists; "unheard" turning up in the file would
    // mean its output went to the wrong place.
    const int quiet = startServer("--say unheard --exit 0");
    ASSERT_GT(quiet, 0);
    ASSERT_TRUE(endsByQuery(quiet));

    std::ifstream in(log, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "before\n" + text + "\n" + text + "\n");
}

// A server's console is a pipe it holds both ends of: it reads no end of its
// input once its starter is gone, a later run writes to it by the record
// alone, and a line goes only when the pipe has room for all of it.
TEST_F(ProcessServicesWinTest, AConsoleOutlivesItsStarterAndNeverHoldsUpAWriter)
{
    using wardix::platform::writeConsoleLine;
    const fs::path log = scratch_.path() / L"server.log";
    const std::string console = utf8(scratch_.path() / L"console");
    const StartResult started = start(FAKE_SERVER_PATH, "--echo-input", "", utf8(log), console);
    ASSERT_TRUE(started.ok()) << started.message();
    const int pid = started.value();
    // The new object is made first, then the assignment destroys the old one and with it whatever
    // that held of the console. The server itself stays in ours_, so TearDown still ends it.
    services_ = createProcessServices();  // the starter's handles are gone

    // Opens the file anew on each call, so a poll sees what the server has added since the last
    // one.
    const auto logText = [&log] {
        std::ifstream in(log, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const auto written = writeConsoleLine(console, pid, "first");
    ASSERT_TRUE(written.ok()) << written.message();
    EXPECT_TRUE(waitUntil([&] { return logText() == "heard: first\n"; })) << logText();
    // Windows pids are multiples of 4, so this is a believable pid, but not that of the server the
    // console belongs to. The line must be refused, not delivered.
    const auto other = writeConsoleLine(console, pid + 4, "x");
    EXPECT_EQ(other.code(), std::errc::no_such_device_or_address) << other.message();

    const std::string deafConsole = utf8(scratch_.path() / L"deaf");
    const StartResult deaf = start(FAKE_SERVER_PATH, "--sleep 600", "", "", deafConsole);
    ASSERT_TRUE(deaf.ok()) << deaf.message();
    const std::string line(4000, 'x');
    int taken = 0;
    wardix::Result<void> last;
    // Stops at the first refused line and keeps its result in last. The limit of 100 lines,
    // 400,000 bytes of text, ends the loop even if every write were taken.
    while (taken < 100 && (last = writeConsoleLine(deafConsole, deaf.value(), line)).ok())
        ++taken;
    EXPECT_LT(taken, 100) << "a server that does not read took every line";
    // A full pipe must come back as "try again" at once; a write that waited for room would hang
    // here for as long as the server sleeps.
    EXPECT_EQ(last.code(), std::errc::resource_unavailable_try_again) << last.message();
    // Neither the line for the wrong pid nor those for the other server may have reached this one.
    EXPECT_EQ(logText(), "heard: first\n");
}

// A later run takes over a server by its identity, and only the very same process.
TEST_F(ProcessServicesWinTest, AnotherInstanceAdoptsTheSameProcessOnly)
{
    // Taken before the start, to bound the start time from below. The two seconds allowed on
    // either side make room for small differences between the clocks compared.
    const auto before = std::chrono::system_clock::now();
    const int pid = startServer("");
    ASSERT_GT(pid, 0);
    const std::optional<ProcessIdentity> identity = services_->identify(pid);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->pid, pid);
    EXPECT_GE(identity->started, before - std::chrono::seconds(2)) << "the wall clock of its start";
    EXPECT_LE(identity->started, std::chrono::system_clock::now() + std::chrono::seconds(2));

    ProcessIdentity laterStart = *identity;
    // The smallest possible difference: with pid and boot unchanged, a single tick must be enough
    // to refuse the process.
    laterStart.startTicks += 1;
    ProcessIdentity otherBoot = *identity;
    otherBoot.bootId = "another boot";
    const struct {
        const char *name;
        ProcessIdentity recorded;
    } refused[] = {
        {"other_creation_time", laterStart},
        {"other_boot", otherBoot},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        // A new object per case, so that neither the start above nor an earlier case can leave the
        // pid watched.
        const auto other = createProcessServices();
        EXPECT_FALSE(other->adopt(c.recorded));
        // The process is still running, so Ended can only mean that this object does not watch it.
        EXPECT_EQ(other->query(pid).status, ProcessStatus::Ended) << "refused, yet watched";
    }

    const auto later = createProcessServices();
    ASSERT_TRUE(later->adopt(*identity));
    EXPECT_EQ(later->query(pid).status, ProcessStatus::Running);
    kill(pid);
    const ProcessState ended = later->query(pid);
    EXPECT_EQ(ended.status, ProcessStatus::Ended);
    // 99 comes from kill(), so an object that merely adopted the process can read its exit code
    // too.
    EXPECT_EQ(ended.exit.code, 99);
    EXPECT_FALSE(later->identify(pid)) << "no process runs as that pid now";
}

// A window program gets a close request; a server that ignores requests
// still ends by force, and so does what it started.
TEST_F(ProcessServicesWinTest, StopRequestsAndForceEndTheServer)
{
    using wardix::platform::StopSignal;
    // The forced case waits for exactly two records in the whole directory, so a case that leaves
    // records of its own must not be put before it.
    const struct {
        const char *name;
        std::string program;
        std::string commandLine;
        bool force;
        StopSignal signal;
    } cases[] = {
        {"window_close", DR_WATSON_WINDOW_PATH, "", false, StopSignal::Term},
        {"window_close_alone", DR_WATSON_WINDOW_PATH, "", false, StopSignal::Close},
        {"forced", FAKE_SERVER_PATH, "--spawn --ignore-term", true, StopSignal::Term},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const StartResult started = start(c.program, c.commandLine);
        ASSERT_TRUE(started.ok()) << started.message();
        const int pid = started.value();
        // The forced server and the sleeper it starts both record themselves.
        ASSERT_TRUE(waitUntil([&] { return c.force ? recordedPids(records_.path()).size() == 2 : shownWindowOf(static_cast<DWORD>(pid)) != nullptr; }));
        // Opened before the stop, while the pids still name these processes. A handle stays valid
        // after its process ends, so it can be waited on below.
        std::vector<OwnedHandle> startedByServer;
        for (int other : recordedPids(records_.path())) {
            if (other != pid)
                startedByServer.emplace_back(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(other)));
        }
        if (c.force)
            services_->forceStop(pid);
        else
            services_->requestStop(pid, c.signal);
        // Waits on the test's own handle first, so a server that did not stop is told apart from
        // services that did not notice its end.
        EXPECT_TRUE(exitCodeOf(pid, 10'000).has_value()) << "still running";
        EXPECT_TRUE(endsByQuery(pid));
        for (const OwnedHandle &process : startedByServer) {
            EXPECT_EQ(WaitForSingleObject(process.get(), 10'000), static_cast<DWORD>(WAIT_OBJECT_0))
                << "what the server started still runs";
            TerminateProcess(process.get(), 1);  // when it failed, so the run does not wait for it
        }
    }
}

// Wine answers a console break with ERROR_INVALID_ACCESS when no terminal
// backs the console, as under CTest.
bool runningUnderWine()
{
    // Wine's ntdll exports this function and that of Windows does not. ntdll.dll is loaded in
    // every process, so looking up the module is enough.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A console server ends on the break its default handler answers.
TEST_F(ProcessServicesWinTest, StopRequestBreaksAConsoleServer)
{
    if (runningUnderWine())
        GTEST_SKIP() << "Wine delivers no console break here";
    for (const auto signal : {wardix::platform::StopSignal::Term, wardix::platform::StopSignal::Break}) {
        const int pid = startServer("");
        ASSERT_GT(pid, 0);
        // The record shows the server is up before the break is sent, so the request does not meet
        // a process still being set up.
        ASSERT_TRUE(recordOf(pid));
        services_->requestStop(pid, signal);
        // 0xC000013A is the code a process ends with when the default handler answers a console
        // break. A server still running after 10 s gives an empty optional, which is unequal too.
        EXPECT_EQ(exitCodeOf(pid, 10'000), std::optional<DWORD>(0xC000013A)) << "ended by the break";
    }
}

// The servers' error mode is set for their start only.
TEST_F(ProcessServicesWinTest, AStartLeavesOurOwnErrorModeAsItWas)
{
    // SetErrorMode returns the mode it replaces, kept for the last line. The mode chosen here
    // shares no flag with the one the servers get, so it would show if a start left theirs behind
    // or cleared ours.
    const UINT before = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    EXPECT_GT(startServer(""), 0);
    EXPECT_EQ(GetErrorMode(), UINT(SEM_NOOPENFILEERRORBOX));
    SetErrorMode(before);
}

// The system's crash report window ("... has stopped working") would keep a
// crashed server alive, seen as running, until someone clicked it away.
TEST_F(ProcessServicesWinTest, ACrashedServerEndsAtOnceWithItsExceptionCode)
{
    // Wine starts winedbg on every crash, whatever the error mode and the
    // job's limits, and its "Program Error" window holds the process.
    if (runningUnderWine())
        GTEST_SKIP() << "Wine shows winedbg's \"Program Error\" window for every crash";
    const int pid = startServer("--crash");
    ASSERT_GT(pid, 0);
    const std::optional<Record> record = recordOf(pid);
    ASSERT_TRUE(record);
    // A child takes over the error mode its parent has at the start, so the record shows what was
    // in force then. Both flags must be set and no other: 1 | 2, recorded as "3".
    EXPECT_EQ(record->errorMode, std::to_string(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX));
    ASSERT_TRUE(exitCodeOf(pid, 10'000).has_value()) << "still held by something after 10 s";
    EXPECT_FALSE(shownWindowOf(pid));
    const ProcessState ended = services_->query(pid);
    EXPECT_EQ(ended.status, ProcessStatus::Ended);
    EXPECT_EQ(static_cast<DWORD>(ended.exit.code), 0xC0000005u);
}

// Only processes started here are watched: a pid that we did not start, even
// one of a running process, counts as ended.
TEST_F(ProcessServicesWinTest, PidsNotStartedHereHaveEnded)
{
    // CreateProcessW may write into the command line it is given, so it needs a modifiable buffer
    // and not a literal.
    std::wstring line = L"\"" + fs::path(FAKE_SERVER_PATH).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION stranger{};
    ASSERT_TRUE(CreateProcessW(fs::path(FAKE_SERVER_PATH).c_str(), line.data(), nullptr, nullptr,
                               FALSE, 0, nullptr, nullptr, &startup, &stranger));
    // Hands the process to the fixture, whose TearDown ends it and closes this handle. The
    // services are not told of it.
    ours_[static_cast<int>(stranger.dwProcessId)] = stranger.hProcess;
    CloseHandle(stranger.hThread);
    ASSERT_TRUE(recordOf(static_cast<int>(stranger.dwProcessId)));

    const struct {
        const char *name;
        int pid;
    } cases[] = {
        {"running_stranger", static_cast<int>(stranger.dwProcessId)},
        {"ourselves", static_cast<int>(GetCurrentProcessId())},
        {"zero", 0},
        {"minus_one", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(services_->query(c.pid).status, ProcessStatus::Ended);
    }
}

TEST_F(ProcessServicesWinTest, FailuresAreReportedWithTheReason)
{
    const fs::path dir = scratch_.path();
    std::ofstream(dir / L"not a program.exe", std::ios::binary) << "MZ? not really a program\r\n";
    std::ofstream(dir / L"a file", std::ios::binary) << "";
    const std::string missingDirectory = utf8(dir / L"no such dir");

    const struct {
        const char *name;
        // In the NUL case sizeof already counts the literal's terminator: for a path of n
        // characters it is n + 1, so the length n + 2 takes in the path, the NUL and the x.
        // Without an explicit length the string would end at the NUL.
        std::string program;
        std::string commandLine;
        // Empty where the case is not about the directory, so the failure must come from the
        // program or the command line. The lone byte E9 in "caf\xe9" opens a longer UTF-8 sequence
        // that is not continued, hence malformed.
        std::string workingDirectory;
        std::string reason;
    } cases[] = {
        {"missing_program", utf8(dir / L"no such program.exe"), "", "", "not found"},
        {"missing_program_directory", utf8(dir / L"no such dir" / L"program.exe"), "", "", "not found"},
        {"directory_as_program", utf8(dir), "", "", "is a directory"},
        {"not_a_program", utf8(dir / L"not a program.exe"), "", "", "not a program"},
        {"missing_working_directory", FAKE_SERVER_PATH, "", missingDirectory, "does not exist"},
        {"working_directory_is_a_file", FAKE_SERVER_PATH, "", utf8(dir / L"a file"), "is not a directory"},
        {"empty_program", "", "", "", "no program"},
        {"nul_in_program_path", std::string(FAKE_SERVER_PATH "\0x", sizeof FAKE_SERVER_PATH + 1), "", "",
         "NUL character"},
        {"malformed_command_line", FAKE_SERVER_PATH, "caf\xe9", "", "not valid UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const StartResult result = start(c.program, c.commandLine, c.workingDirectory);
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.message().find(c.reason), std::string::npos) << "message: " << result.message();
        // The message must name the program, with the NUL and what follows it in that case. For
        // the empty program this holds trivially, as an empty string is found anywhere.
        EXPECT_NE(result.message().find(c.program), std::string::npos) << "message: " << result.message();
    }
}

TEST_F(ProcessServicesWinTest, ManyStartsLeaveNoHandlesBehind)
{
    SetEnvironmentVariableW(L"FAKE_SERVER_RECORD_DIR", nullptr);
    const std::size_t handlesBefore = handleCount();
    const std::string missing = utf8(scratch_.path() / L"missing");
    std::vector<int> pids;
    for (int i = 0; i < 60; ++i) {
        // Calls the services directly, because the fixture's start() would open a further handle
        // per child and upset the count. The exit codes run through 0, 1 and 2.
        const StartResult result = services_->start({FAKE_SERVER_PATH, "--exit " + std::to_string(i % 3), {}, {}});
        ASSERT_TRUE(result.ok()) << result.message();
        pids.push_back(result.value());
        // True for 15 of the 60 rounds, which makes 45 failed starts: a missing program, a missing
        // working directory, and a log file in a directory that does not exist.
        if (i % 4 == 0) {  // failed starts must not leak either
            EXPECT_FALSE(services_->start({missing, {}, {}, {}}).ok());
            EXPECT_FALSE(services_->start({FAKE_SERVER_PATH, "", missing, {}}).ok());
            EXPECT_FALSE(services_->start({FAKE_SERVER_PATH, "", "", utf8(scratch_.path() / L"no dir" / L"log")}).ok());
        }
    }
    // The services keep a handle to a child they watch; it must be gone once a query has reported
    // the end, so each child is queried to its end before the count.
    for (int pid : pids)
        ASSERT_TRUE(endsByQuery(pid)) << "pid " << pid;
    EXPECT_EQ(handleCount(), handlesBefore);
}

// A released server runs on, unwatched; its handle goes once it has ended.
TEST_F(ProcessServicesWinTest, ReleasedServersRunOnUnwatched)
{
    const int watched = startServer("");
    ASSERT_GT(watched, 0);
    // Taken with the first server already running, so the handles held for it are in the count
    // before and after.
    const std::size_t handlesBefore = handleCount();
    const int released = startServer("");
    ASSERT_GT(released, 0);
    ASSERT_TRUE(recordOf(released));

    services_->release(released);
    // Collecting while the released server still runs must not stop it, as the next check shows
    // with a wait of 0.
    services_->collectReleased();

    EXPECT_FALSE(exitCodeOf(released, 0).has_value()) << "a released server was stopped";
    // Ended here means not watched, since the line above has just found the process running. The
    // other server must still be watched.
    EXPECT_EQ(services_->query(released).status, ProcessStatus::Ended);
    EXPECT_EQ(services_->query(watched).status, ProcessStatus::Running);

    kill(released);
    // With the server now ended, this call is what lets the services drop their handle to it.
    services_->collectReleased();
    // All that stays is the test's own handle to it.
    EXPECT_EQ(handleCount(), handlesBefore + 1);
}

}  // namespace
