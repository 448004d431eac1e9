#include <gtest/gtest.h>

#include "support/window_twin.h"

#include "support/fake_server_record.h"
#include "support/shown_window_win.h"
#include "support/variables_registry_win.h"
#include "win_driver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <windows.h>
#include <tlhelp32.h>

#include <cwctype>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using wardix::test::WinDriver;
using wardix::test::shownWindowOf;
using wardix::test::stringValue;
using wardix::test::variablesValue;

constexpr DWORD kStatusDllNotFound = 0xC0000135;

// A process of the test's; ended with the test, whatever happened.
class Child {
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child()
    {
        if (info.hProcess) {
            TerminateProcess(info.hProcess, 1);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }

    bool start(const std::filesystem::path &program, const std::wstring &directory = {},
               std::wstring *environment = nullptr)
    {
        std::wstring line = L"\"" + program.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                              environment ? environment->data() : nullptr,
                              directory.empty() ? nullptr : directory.c_str(), &startup, &info);
    }

    // The exit code once it has ended within waitMs.
    std::optional<DWORD> exitCode(DWORD waitMs) const
    {
        DWORD code = 0;
        if (WaitForSingleObject(info.hProcess, waitMs) != WAIT_OBJECT_0 || !GetExitCodeProcess(info.hProcess, &code))
            return std::nullopt;
        return code;
    }

    DWORD pid() const { return info.dwProcessId; }

private:
    PROCESS_INFORMATION info{};
};

// The test's environment plus extra, with PATH cut down to Windows' own
// folders: the program must find every DLL it needs beside itself.
std::wstring environmentWithSystemPathOnly(const std::wstring &extra)
{
    std::wstring block;
    wchar_t *strings = GetEnvironmentStringsW();
    for (const wchar_t *entry = strings; *entry; entry += wcslen(entry) + 1) {
        std::wstring name = std::wstring(entry).substr(0, 5);
        for (wchar_t &c : name)
            c = static_cast<wchar_t>(std::towupper(c));
        if (name != L"PATH=")
            block.append(entry).push_back(L'\0');
    }
    FreeEnvironmentStringsW(strings);
    block.append(L"PATH=C:\\windows\\system32;C:\\windows").push_back(L'\0');
    block.append(extra).push_back(L'\0');
    return block;
}

// A process the test did not start, held by a handle from the moment it is
// known (so a reused pid never matters) and ended with the test.
class HeldProcess {
public:
    explicit HeldProcess(int pid) : handle(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid))) {}
    HeldProcess(const HeldProcess &) = delete;
    HeldProcess &operator=(const HeldProcess &) = delete;
    ~HeldProcess()
    {
        if (handle) {
            TerminateProcess(handle, 1);
            CloseHandle(handle);
        }
    }

    bool running() const { return handle && WaitForSingleObject(handle, 0) == WAIT_TIMEOUT; }
    bool end(UINT code) const { return handle && TerminateProcess(handle, code); }

private:
    HANDLE handle;
};

// The processes that pid started.
std::vector<DWORD> childrenOf(DWORD pid)
{
    std::vector<DWORD> children;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == pid)
            children.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return children;
}

// A shown window of the process, or of one it started: wardix.exe opens its
// window in wardix-window.exe.
HWND shownWindowOfFamily(DWORD pid, const wchar_t *title)
{
    if (const HWND window = shownWindowOf(pid, title))
        return window;
    for (const DWORD child : childrenOf(pid)) {
        if (const HWND window = shownWindowOf(child, title))
            return window;
    }
    return nullptr;
}

HWND waitForWindow(const Child &process, const wchar_t *title)
{
    HWND window = nullptr;
    wardix::test::waitUntil([&] { return (window = shownWindowOfFamily(process.pid(), title)) || process.exitCode(0); },
                            60s, 50ms);
    return window;
}

// The servers' settings live in the user's registry, shared with whatever
// else runs there: the test's server has a key of its own and removes it.
struct RegistryCleanup {
    std::wstring id;
    ~RegistryCleanup()
    {
        for (const wchar_t *suffix : {L"_Program", L"_CommandLine"})
            RegDeleteKeyValueW(HKEY_CURRENT_USER, wardix::test::kVariablesKey, (id + suffix).c_str());
    }
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string hex(DWORD code)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << code;
    return text.str();
}

// The zip as an operator unpacks it, into a folder whose name needs Unicode:
// a server is added in the window, started, killed while a crash report is
// open, and restarted, with the report closed, the restart logged, its output
// kept beside the program and its settings in the registry.
TEST(ZipE2eWinTest, AServerAddedInTheWindowIsRestartedAfterItIsKilled)
{
    QTemporaryDir root;
    const QString programDir = root.filePath(QString::fromUtf8("Wardix \xc3\xa4"));
    const QString serverProgram = QDir::toNativeSeparators(root.filePath(QString::fromUtf8("server \xc3\x9f/fake server.exe")));
    std::filesystem::copy(UNPACKED_ZIP_DIR, programDir.toStdWString(), std::filesystem::copy_options::recursive);
    ASSERT_TRUE(QDir(root.path()).mkdir(QString::fromUtf8("server \xc3\x9f")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_SERVER_PATH), serverProgram));
    QTemporaryDir records;
    const std::wstring id = L"e2e" + std::to_wstring(GetCurrentProcessId());
    const RegistryCleanup cleanup{id};

    // Started from another folder: its files go beside the program all the same.
    Child wardix;
    std::wstring environment = environmentWithSystemPathOnly(
        L"FAKE_SERVER_RECORD_DIR=" + QDir::toNativeSeparators(records.path()).toStdWString());
    ASSERT_TRUE(wardix.start(QDir(programDir).filePath("wardix.exe").toStdWString(), root.path().toStdWString(),
                             &environment));
    const HWND window = waitForWindow(wardix, L"Wardix2");
    if (const auto code = wardix.exitCode(0))
        FAIL() << "wardix.exe ended with " << hex(*code)
               << (*code == kStatusDllNotFound ? ": a DLL it needs is missing from the zip" : "");
    ASSERT_TRUE(window) << "no window within 60 s";
    std::this_thread::sleep_for(500ms);  // its first paint

    // Rows stand where they will once the server is added.
    const wardix::test::WindowTwin twin(QString::fromStdWString(id + L"\r\n").toUtf8());
    ASSERT_TRUE(WinDriver::activate(window));
    const auto click = [&](QPoint at) { WinDriver::click(window, at.x(), at.y()); };
    const auto fill = [&](const char *control, const QString &text) {
        click(twin.centreOf(control));
        WinDriver::chord({VK_CONTROL, 'A'});
        WinDriver::type(text.toStdWString());
    };
    click(twin.centreOfTab("Information"));
    fill("LaunchProg", serverProgram);
    fill("CmdLineVars", QStringLiteral("--say up"));
    fill("IDVal", QString::fromStdWString(id));
    click(twin.centreOf("AddBTN"));
    const HWND added = waitForWindow(wardix, L"Wardix");
    ASSERT_TRUE(added) << "no \"New entry added!\" box";
    // Answered like its close button; the window takes no clicks until it is gone.
    PostMessageW(added, WM_CLOSE, 0, 0);
    ASSERT_TRUE(wardix::test::waitUntil([&] { return !IsWindow(added); }, 10s));

    EXPECT_EQ(readFile(QDir(programDir).filePath("IDVAL.DAT")), QString::fromStdWString(id + L"\r\n").toUtf8());
    EXPECT_EQ(variablesValue(id + L"_Program"), stringValue(serverProgram.toStdWString()));
    EXPECT_EQ(variablesValue(id + L"_CommandLine"), stringValue(L"--say up"));

    ASSERT_TRUE(WinDriver::activate(window));
    click(twin.centreOfTab("Monitor"));
    // The Delay box holds the selected server's own Delay; Enter stores it.
    click(twin.rowRect(1).center());
    fill("DelayVal", QStringLiteral("1"));
    WinDriver::chord({VK_RETURN});
    click(twin.centreOf("StartAllBTN"));
    const std::filesystem::path recordDir = records.path().toStdWString();
    ASSERT_TRUE(wardix::test::waitUntil([&] { return wardix::test::recordedPids(recordDir).size() == 1; }, 30s))
        << "not started";
    const int first = wardix::test::recordedPids(recordDir).front();
    const auto record = wardix::test::readRecord(recordDir, first);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->image, serverProgram.toStdString());
    EXPECT_EQ(record->args, (wardix::test::Args{serverProgram.toStdString(), "--say", "up"}));

    Child report;
    ASSERT_TRUE(report.start(DR_WATSON_WINDOW_PATH));
    ASSERT_TRUE(waitForWindow(report, L"Dr. Watson"));
    ASSERT_TRUE(HeldProcess(first).end(7));

    // The poll sees the end within 10 s; the restart waits 1 s more.
    ASSERT_TRUE(wardix::test::waitUntil([&] { return wardix::test::recordedPids(recordDir).size() == 2; }, 60s, 200ms))
        << "not restarted within 60 s";
    const std::vector<int> pids = wardix::test::recordedPids(recordDir);
    const HeldProcess restarted(pids[0] == first ? pids[1] : pids[0]);
    EXPECT_EQ(report.exitCode(15'000), 0u) << "the crash report was not closed by Escape";
    const QByteArray log = readFile(QDir(programDir).filePath("restart.log"));
    const QByteArray expectedStart = "Restarting: Program with ID " + QString::fromStdWString(id).toUtf8() + " (";
    EXPECT_TRUE(log.startsWith(expectedStart)) << log.toStdString();
    EXPECT_TRUE(log.endsWith(")\r\n"));
    EXPECT_EQ(log.count("\r\n"), 1);
    // Standard output and error of both runs.
    EXPECT_EQ(readFile(QDir(programDir).filePath("logs/" + QString::fromStdWString(id) + ".log")), "up\nup\nup\nup\n");

    // Closing the window ends Wardix and leaves the server running.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(wardix.exitCode(10'000), 0u);
    EXPECT_TRUE(restarted.running()) << "the server ended with Wardix";
}

}  // namespace
