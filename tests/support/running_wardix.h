#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wardix::test {

// Finds a window by its exact title anywhere in the tree; 0 when none.
// shownOnly passes over unmapped windows, such as the hidden one Qt titles
// with the application's name.
inline Window findWindow(Display *display, Window from, const std::string &title, bool shownOnly = false)
{
    char *name = nullptr;
    if (XFetchName(display, from, &name) && name) {
        bool match = title == name;
        XFree(name);
        XWindowAttributes attributes{};
        if (match && shownOnly)
            match = XGetWindowAttributes(display, from, &attributes) && attributes.map_state == IsViewable;
        if (match)
            return from;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, from, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = findWindow(display, children[i], title, shownOnly);
    if (children)
        XFree(children);
    return found;
}

inline Window waitForWindow(Display *display, const std::string &title, std::chrono::milliseconds timeout,
                            bool shownOnly = false)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Window w = findWindow(display, DefaultRootWindow(display), title, shownOnly))
            return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// Asks a window to close, as its title bar's close button does.
inline void requestClose(Display *display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// A copy of the real wardix executable and its window's in a temporary
// program directory, with its own home, run on the X display of the test.
class RunningWardix {
public:
    RunningWardix()
    {
        for (const QString &program : {QStringLiteral(WARDIX_PATH), QStringLiteral(WARDIX_WINDOW_PATH)}) {
            const QString copy = programDir.filePath(QFileInfo(program).fileName());
            QFile::copy(program, copy);
            QFile::setPermissions(copy, QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        QDir(home.path()).mkpath(".config");
    }
    ~RunningWardix()
    {
        stop();
        if (xDisplay)
            XCloseDisplay(xDisplay);
    }

    QString programPath(const QString &name) const { return programDir.filePath(name); }
    QString homePath(const QString &name) const { return home.filePath(name); }

    void writeFile(const QString &name, const QByteArray &content) const
    {
        QFile f(programPath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }

    struct Server {
        std::string id;
        std::string program;
        std::string commandLine;
    };
    // Registers servers as the window stores them: the IDs in IDVAL.DAT, each
    // one's program and command line in the settings file of its home.
    bool registerServers(const std::vector<Server> &servers) const
    {
        std::string ids;
        std::string variables = "[Variables]\n";
        for (const Server &server : servers) {
            ids += server.id + "\r\n";
            variables += server.id + "_Program=" + server.program + "\n";
            variables += server.id + "_CommandLine=" + server.commandLine + "\n";
        }
        writeFile("IDVAL.DAT", QByteArray::fromStdString(ids));
        QFile settings(homePath(".config/Wardix/Wardix.conf"));
        return QDir().mkpath(homePath(".config/Wardix")) && settings.open(QIODevice::WriteOnly)
               && settings.write(variables.data(), qint64(variables.size())) == qint64(variables.size());
    }

    QByteArray readFile(const QString &name) const
    {
        QFile f(programPath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    bool start(const std::vector<std::string> &extraEnvironment = {})
    {
        const std::string path = programPath("wardix").toStdString();
        const std::string homeDir = home.path().toStdString();
        std::vector<std::string> env = {"HOME=" + homeDir, "XDG_CONFIG_HOME=" + homeDir + "/.config",
                                        "XDG_RUNTIME_DIR=" + homeDir, "QT_QPA_PLATFORM=xcb"};
        // The sanitizer options too, so a sanitized wardix reports like the test does.
        for (const char *keep : {"DISPLAY", "XAUTHORITY", "PATH", "LANG", "LC_ALL", "TZ", "ASAN_OPTIONS",
                                 "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char *value = getenv(keep))
                env.push_back(std::string(keep) + "=" + value);
        }
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
        return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
    }

    // The exit status once it has ended within the timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    pid_t processId() const { return pid; }

    // Runs the program as a command on this program directory (the portable
    // layout makes it the data folder): its exit code and standard output.
    std::pair<int, QByteArray> runCommand(const QStringList &arguments) const
    {
        QProcess command;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        command.setProcessEnvironment(env);
        command.start(programPath(QStringLiteral("wardix")), arguments);
        command.waitForFinished(60000);
        return {command.exitCode(), command.readAllStandardOutput()};
    }

    // Starts it and waits for its window on the test's X display.
    bool startShown(const std::vector<std::string> &extraEnvironment = {})
    {
        if (!start(extraEnvironment))
            return false;
        // A second start in one test reuses the display it already has.
        if (!xDisplay && !(xDisplay = XOpenDisplay(nullptr)))
            return false;
        mainWindow = waitForWindow(xDisplay, "Wardix2", std::chrono::seconds(20));
        // Let it finish its first paint before anything clicks.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return mainWindow != 0;
    }
    // Asks the window to close, as its title bar's close button does.
    void closeWindow() const { requestClose(xDisplay, mainWindow); }
    Display *display() const { return xDisplay; }
    Window window() const { return mainWindow; }

private:
    QTemporaryDir programDir;
    QTemporaryDir home;
    pid_t pid = -1;
    Display *xDisplay = nullptr;
    Window mainWindow = 0;
};

}  // namespace wardix::test
