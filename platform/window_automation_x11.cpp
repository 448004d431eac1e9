#include "platform/window_automation.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
extern "C" {
#include <xdo.h>
}

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace wardix::platform {
namespace {

using namespace std::chrono_literals;

int ignoreXError(Display *, XErrorEvent *) { return 0; }
int ignoreXIoError(Display *) { return 0; }

// Xlib's default handlers print, and the I/O one exits the process. A window
// that vanishes mid-call or a lost server must only make this call fail.
// The handlers are process-wide (Qt installs its own), so they are restored.
class QuietXErrors {
public:
    QuietXErrors()
        : previousError_(XSetErrorHandler(ignoreXError)),
          previousIoError_(XSetIOErrorHandler(ignoreXIoError))
    {
    }
    ~QuietXErrors()
    {
        XSetErrorHandler(previousError_);
        XSetIOErrorHandler(previousIoError_);
    }
    QuietXErrors(const QuietXErrors &) = delete;
    QuietXErrors &operator=(const QuietXErrors &) = delete;

private:
    XErrorHandler previousError_;
    XIOErrorHandler previousIoError_;
};

// Writing to a server that just closed the connection (it dies, or resets
// because its last client left) raises SIGPIPE, which would end the caller.
// Blocked for this thread only, and any SIGPIPE raised meanwhile is discarded.
class SigpipeBlocked {
public:
    SigpipeBlocked()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeBlocked()
    {
        if (!alreadyPending_) {
            const timespec noWait{};
            while (sigtimedwait(&pipe_, nullptr, &noWait) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked &) = delete;
    SigpipeBlocked &operator=(const SigpipeBlocked &) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool alreadyPending_ = false;
};

struct Connection {
    Display *display = nullptr;
    xdo_t *xdo = nullptr;
    bool lost = false;

    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection()
    {
        if (xdo)
            xdo_free(xdo);  // closes the display too
        else if (display)
            XCloseDisplay(display);
    }
};

// Called instead of exit() once the connection broke; Xlib then turns every
// further request on it into a no-op.
void onConnectionLost(Display *, void *connection)
{
    static_cast<Connection *>(connection)->lost = true;
}

std::string escapeForRegex(const std::string &text)
{
    std::string escaped;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The same name the search matched against (WM_NAME), as UTF-8.
bool readWindowName(Display *display, Window window, std::string &name)
{
    XTextProperty property{};
    if (!XGetWMName(display, window, &property) || !property.value)
        return false;
    char **list = nullptr;
    int count = 0;
    const int status = Xutf8TextPropertyToTextList(display, &property, &list, &count);
    XFree(property.value);
    if (status < Success || !list)
        return false;
    if (count > 0)
        name = list[0];
    XFreeStringList(list);
    return count > 0;
}

bool isViewable(Display *display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Asked before xdo_activate_window, which otherwise complains on stderr
// whenever no window manager runs.
bool windowManagerCanActivate(Display *display)
{
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    const Atom activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (supported == None || activeWindow == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
                           &type, &format, &count, &remaining, &data) != Success)
        return false;
    bool found = false;
    if (data && type == XA_ATOM && format == 32) {
        const auto *atoms = reinterpret_cast<const Atom *>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == activeWindow;
    }
    if (data)
        XFree(data);
    return found;
}

bool focusIsInside(Display *display, Window window)
{
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    // Walk up: a toolkit may focus a child of its top-level window.
    while (focus != None && focus != PointerRoot) {
        if (focus == window)
            return true;
        Window root = None;
        Window parent = None;
        Window *children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(display, focus, &root, &parent, &children, &childCount))
            return false;
        if (children)
            XFree(children);
        if (parent == root)
            return false;
        focus = parent;
    }
    return false;
}

bool waitForFocus(Connection &connection, Window window, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (connection.lost)
            return false;
        if (focusIsInside(connection.display, window))
            return !connection.lost;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

Window findTarget(Connection &connection, const std::string &titlePrefix)
{
    const std::string pattern = "^" + escapeForRegex(titlePrefix);
    xdo_search_t search{};
    search.winname = pattern.c_str();
    search.searchmask = SEARCH_NAME;
    search.max_depth = -1;  // client windows sit below window-manager frames
    search.require = xdo_search_t::SEARCH_ALL;

    Window *found = nullptr;
    unsigned int foundCount = 0;
    xdo_search_windows(connection.xdo, &search, &found, &foundCount);

    // libxdo matches case-insensitively; the title must begin with the prefix exactly.
    // Best: viewable (focusable without a window manager), then exact title.
    Window best = None;
    int bestRank = 0;
    for (unsigned int i = 0; i < foundCount && !connection.lost; ++i) {
        std::string name;
        if (!readWindowName(connection.display, found[i], name) || name.compare(0, titlePrefix.size(), titlePrefix) != 0)
            continue;
        const int rank = (isViewable(connection.display, found[i]) ? 2 : 0) + (name == titlePrefix ? 1 : 0);
        if (rank > bestRank || best == None) {
            best = found[i];
            bestRank = rank;
        }
    }
    std::free(found);
    return connection.lost ? None : best;
}

class X11WindowAutomation final : public WindowAutomation {
public:
    bool dismissWithEscape(const std::string &titlePrefix) override
    {
        // An empty pattern would match every window on the screen.
        if (titlePrefix.empty())
            return false;
        const char *displayName = std::getenv("DISPLAY");
        if (!displayName || !*displayName)
            return false;

        SigpipeBlocked noSigpipe;
        QuietXErrors quiet;
        Connection connection;
        // Opened here rather than by xdo_new, which reports a failure on stderr.
        connection.display = XOpenDisplay(displayName);
        if (!connection.display)
            return false;
        XSetIOErrorExitHandler(connection.display, onConnectionLost, &connection);

        // The key goes through XTEST; without it libxdo would only warn.
        int opcode = 0;
        int event = 0;
        int error = 0;
        if (!XQueryExtension(connection.display, "XTEST", &opcode, &event, &error))
            return false;
        connection.xdo = xdo_new_with_opened_display(connection.display, displayName, True);
        if (!connection.xdo)
            return false;
        connection.xdo->quiet = True;

        const Window target = findTarget(connection, titlePrefix);
        if (target == None)
            return false;

        bool focused = false;
        if (windowManagerCanActivate(connection.display)
            && xdo_activate_window(connection.xdo, target) == XDO_SUCCESS)
            focused = waitForFocus(connection, target, 1000ms);
        if (!focused && !connection.lost) {
            // No window manager, or it refused: do its job directly.
            xdo_raise_window(connection.xdo, target);
            xdo_focus_window(connection.xdo, target);
            focused = waitForFocus(connection, target, 1000ms);
        }
        // Never let the Escape land in whatever window has the keyboard instead.
        if (!focused)
            return false;

        if (xdo_send_keysequence_window(connection.xdo, CURRENTWINDOW, "Escape", 0) != XDO_SUCCESS)
            return false;
        XSync(connection.display, False);
        return !connection.lost;
    }
};

}  // namespace

std::unique_ptr<WindowAutomation> createWindowAutomation()
{
    return std::make_unique<X11WindowAutomation>();
}

}  // namespace wardix::platform
