#include "platform/window_automation.h"

#include "platform/xcb_library_posix.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace wardix::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The longest one dismissal may hold up the restart pass. A crash window that
// will not take the focus costs at most this much; the usual answers take
// milliseconds.
constexpr auto kTimeLimit = 400ms;
// The steps stop this much earlier, so that an attempt that runs to its end
// still hands its answer over in time.
constexpr auto kHandOver = 50ms;
// Longer titles are cut here: still enough to compare with any prefix.
constexpr uint32_t kTitleWords = 1024;
constexpr xcb_keysym_t kEscapeKeysym = 0xff1b;
constexpr xcb_window_t kNoWindow = XCB_WINDOW_NONE;
// _NET_ACTIVE_WINDOW's source indication for pagers, which window managers
// exempt from focus-stealing prevention.
constexpr uint32_t kSourcePager = 2;

// Loaded by the time anything here is called: dismissWithEscape gives up
// first when it cannot be.
const XcbLibrary &xcb()
{
    return *xcbLibrary();
}

bool passed(Clock::time_point deadline)
{
    return Clock::now() >= deadline;
}

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Every request is answered with a reply or with nothing: an X error (a window
// that vanished, a focus the server refused) or a lost connection is a value,
// never a handler that prints or ends the process.
class Connection {
public:
    explicit Connection(const std::string &displayName) : connection_(xcb().connect(displayName.c_str(), &screen_)) {}
    ~Connection() { xcb().disconnect(connection_); }  // a failed connection too
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    xcb_connection_t *get() const { return connection_; }
    bool broken() const { return xcb().connection_has_error(connection_) != 0; }

    xcb_window_t root() const
    {
        xcb_screen_iterator_t screens = xcb().setup_roots_iterator(xcb().get_setup(connection_));
        for (int i = 0; i < screen_ && screens.rem > 0; ++i)
            xcb().screen_next(&screens);
        return screens.rem > 0 ? screens.data->root : kNoWindow;
    }

private:
    int screen_ = 0;
    xcb_connection_t *connection_;
};

struct Atoms {
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    xcb_atom_t compoundText = XCB_ATOM_NONE;
    xcb_atom_t netSupported = XCB_ATOM_NONE;
    xcb_atom_t netActiveWindow = XCB_ATOM_NONE;
};

// Only atoms that exist already: one that nobody has named is on no window.
Atoms internAtoms(xcb_connection_t *connection)
{
    Atoms atoms;
    const std::pair<const char *, xcb_atom_t *> wanted[] = {
        {"_NET_WM_NAME", &atoms.netWmName},       {"UTF8_STRING", &atoms.utf8String},
        {"COMPOUND_TEXT", &atoms.compoundText},   {"_NET_SUPPORTED", &atoms.netSupported},
        {"_NET_ACTIVE_WINDOW", &atoms.netActiveWindow},
    };
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto &[name, atom] : wanted)
        cookies.push_back(xcb().intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name));
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb().intern_atom_reply(connection, cookies[i], nullptr));
        if (reply)
            *wanted[i].second = reply->atom;
    }
    return atoms;
}

std::string latin1ToUtf8(std::string_view text)
{
    std::string utf8;
    for (const unsigned char c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xc0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return utf8;
}

// A title in UTF-8. _NET_WM_NAME is UTF-8; WM_NAME is ISO 8859-1, UTF-8 as
// some toolkits write it, or compound text, which without escape sequences is
// ISO 8859-1 too.
std::optional<std::string> decodeTitle(const xcb_get_property_reply_t *reply, const Atoms &atoms)
{
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8)
        return std::nullopt;
    const std::string_view bytes(static_cast<const char *>(xcb().get_property_value(reply)),
                                 static_cast<std::size_t>(xcb().get_property_value_length(reply)));
    if (reply->type == atoms.utf8String)
        return std::string(bytes);
    if (reply->type == XCB_ATOM_STRING || (reply->type == atoms.compoundText && bytes.find('\x1b') == bytes.npos))
        return latin1ToUtf8(bytes);
    return std::nullopt;
}

// Every window on the screen, level by level. A window that vanished meanwhile
// simply has no children. Empty when time ran out.
std::vector<xcb_window_t> windowTree(xcb_connection_t *connection, xcb_window_t root, Clock::time_point deadline)
{
    std::vector<xcb_window_t> windows;
    std::vector<xcb_window_t> level{root};
    while (!level.empty()) {
        if (passed(deadline))
            return {};
        std::vector<xcb_query_tree_cookie_t> cookies;
        for (const xcb_window_t window : level)
            cookies.push_back(xcb().query_tree(connection, window));
        std::vector<xcb_window_t> next;
        for (const xcb_query_tree_cookie_t cookie : cookies) {
            const Reply<xcb_query_tree_reply_t> tree(xcb().query_tree_reply(connection, cookie, nullptr));
            if (!tree)
                continue;
            const xcb_window_t *children = xcb().query_tree_children(tree.get());
            next.insert(next.end(), children, children + xcb().query_tree_children_length(tree.get()));
        }
        windows.insert(windows.end(), next.begin(), next.end());
        level = std::move(next);
    }
    return windows;
}

// A window whose title begins with the prefix: a viewable one (it can take the
// focus even without a window manager) before an unmapped one, then the exact
// title before a longer one. Every question goes out at once, and the answers
// are read afterwards, so the search costs a few round trips.
xcb_window_t findTarget(const Connection &x, const Atoms &atoms, const std::string &prefix, Clock::time_point deadline)
{
    xcb_connection_t *connection = x.get();
    const std::vector<xcb_window_t> windows = windowTree(connection, x.root(), deadline);
    struct TitleCookies {
        xcb_get_property_cookie_t netWmName;
        xcb_get_property_cookie_t wmName;
    };
    std::vector<TitleCookies> titles;
    for (const xcb_window_t window : windows) {
        titles.push_back({xcb().get_property(connection, 0, window, atoms.netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleWords),
                          xcb().get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleWords)});
    }
    struct Match {
        xcb_window_t window;
        bool exact;
        xcb_get_window_attributes_cookie_t attributes;
    };
    std::vector<Match> matches;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Reply<xcb_get_property_reply_t> netWmName(xcb().get_property_reply(connection, titles[i].netWmName, nullptr));
        const Reply<xcb_get_property_reply_t> wmName(xcb().get_property_reply(connection, titles[i].wmName, nullptr));
        std::optional<std::string> title = decodeTitle(netWmName.get(), atoms);
        if (!title)
            title = decodeTitle(wmName.get(), atoms);
        if (title && title->starts_with(prefix))
            matches.push_back({windows[i], *title == prefix, xcb().get_window_attributes(connection, windows[i])});
    }
    xcb_window_t best = kNoWindow;
    int bestRank = -1;
    for (const Match &match : matches) {
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb().get_window_attributes_reply(connection, match.attributes, nullptr));
        if (!attributes)
            continue;
        const int rank = (attributes->map_state == XCB_MAP_STATE_VIEWABLE ? 2 : 0) + (match.exact ? 1 : 0);
        if (rank > bestRank) {
            best = match.window;
            bestRank = rank;
        }
    }
    return passed(deadline) ? kNoWindow : best;
}

// The focus may be on a child that a toolkit created inside its top-level window.
bool focusIsInside(xcb_connection_t *connection, xcb_window_t window)
{
    const Reply<xcb_get_input_focus_reply_t> focus(
        xcb().get_input_focus_reply(connection, xcb().get_input_focus(connection), nullptr));
    xcb_window_t current = focus ? focus->focus : kNoWindow;
    while (current != kNoWindow && current != XCB_INPUT_FOCUS_POINTER_ROOT) {
        if (current == window)
            return true;
        const Reply<xcb_query_tree_reply_t> tree(xcb().query_tree_reply(connection, xcb().query_tree(connection, current), nullptr));
        current = tree ? tree->parent : kNoWindow;
    }
    return false;
}

bool waitForFocus(const Connection &x, xcb_window_t window, Clock::time_point until)
{
    for (;;) {
        if (focusIsInside(x.get(), window))
            return true;
        const Clock::time_point now = Clock::now();
        if (x.broken() || now >= until)
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(10ms, until - now));
    }
}

bool windowManagerCanActivate(xcb_connection_t *connection, xcb_window_t root, const Atoms &atoms)
{
    if (atoms.netSupported == XCB_ATOM_NONE || atoms.netActiveWindow == XCB_ATOM_NONE)
        return false;
    const Reply<xcb_get_property_reply_t> supported(xcb().get_property_reply(
        connection, xcb().get_property(connection, 0, root, atoms.netSupported, XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!supported || supported->type != XCB_ATOM_ATOM || supported->format != 32)
        return false;
    const auto *list = static_cast<const xcb_atom_t *>(xcb().get_property_value(supported.get()));
    const auto *end = list + xcb().get_property_value_length(supported.get()) / sizeof(xcb_atom_t);
    return std::find(list, end, atoms.netActiveWindow) != end;
}

void askWindowManagerToActivate(xcb_connection_t *connection, xcb_window_t root, const Atoms &atoms, xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atoms.netActiveWindow;
    message.data.data32[0] = kSourcePager;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb().send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

// A window manager's job done by hand. False when the server refuses the
// focus, as it does for a window that is not viewable.
bool raiseAndFocus(xcb_connection_t *connection, xcb_window_t window)
{
    const uint32_t onTop = XCB_STACK_MODE_ABOVE;
    xcb().configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &onTop);
    const Reply<xcb_generic_error_t> refused(xcb().request_check(
        connection, xcb().set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME)));
    return !refused;
}

bool activate(const Connection &x, const Atoms &atoms, xcb_window_t window, Clock::time_point deadline)
{
    if (windowManagerCanActivate(x.get(), x.root(), atoms) && !passed(deadline)) {
        askWindowManagerToActivate(x.get(), x.root(), atoms, window);
        // Half the time left: a window manager that died leaves its claim
        // behind, and then the window must still be focused by hand.
        if (waitForFocus(x, window, Clock::now() + (deadline - Clock::now()) / 2))
            return true;
    }
    return !passed(deadline) && raiseAndFocus(x.get(), window) && waitForFocus(x, window, deadline);
}

// 0 when the keyboard has no Escape key, or the server or this machine no
// XTEST to press it.
xcb_keycode_t escapeKey(xcb_connection_t *connection)
{
    if (!xcb().test_id)
        return 0;
    const xcb_query_extension_reply_t *xtest = xcb().get_extension_data(connection, xcb().test_id);
    if (!xtest || !xtest->present)
        return 0;
    const xcb_setup_t *setup = xcb().get_setup(connection);
    const Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb().get_keyboard_mapping_reply(
        connection,
        xcb().get_keyboard_mapping(connection, setup->min_keycode,
                                 static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0)
        return 0;
    const xcb_keysym_t *keysyms = xcb().get_keyboard_mapping_keysyms(mapping.get());
    const int count = xcb().get_keyboard_mapping_keysyms_length(mapping.get());
    const auto found = std::find(keysyms, keysyms + count, kEscapeKeysym);
    if (found == keysyms + count)
        return 0;
    return static_cast<xcb_keycode_t>(setup->min_keycode + (found - keysyms) / mapping->keysyms_per_keycode);
}

// Pressed and released as if typed; done once the server has answered a
// request sent after them.
bool press(xcb_connection_t *connection, xcb_keycode_t key)
{
    xcb().test_fake_input(connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, kNoWindow, 0, 0, 0);
    xcb().test_fake_input(connection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, kNoWindow, 0, 0, 0);
    const Reply<xcb_get_input_focus_reply_t> processed(
        xcb().get_input_focus_reply(connection, xcb().get_input_focus(connection), nullptr));
    return processed != nullptr;
}

bool dismiss(const std::string &displayName, const std::string &titlePrefix, Clock::time_point deadline)
{
    const Connection x(displayName);
    // A server that answers nobody (another client grabbed it) keeps even the
    // connection waiting. By then the caller has given up: act no more.
    if (x.broken() || passed(deadline))
        return false;
    const Atoms atoms = internAtoms(x.get());
    const xcb_window_t target = findTarget(x, atoms, titlePrefix, deadline);
    if (target == kNoWindow)
        return false;
    const xcb_keycode_t escape = escapeKey(x.get());
    // Never let the Escape land in whatever window has the keyboard instead,
    // nor arrive after the caller went on.
    return escape != 0 && activate(x, atoms, target, deadline) && !passed(deadline) && press(x.get(), escape);
}

// The thread takes none of the process's signals: they keep going to the
// threads that expect them. A SIGPIPE from writing to a server that has just
// gone (libxcb writes with writev, which cannot ask for MSG_NOSIGNAL) stays
// pending on this thread and is dropped when it ends.
bool startWithSignalsBlocked(std::packaged_task<bool()> task)
{
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    try {
        std::thread(std::move(task)).detach();
    } catch (const std::system_error &) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

// Each dismissal runs on a thread of its own, and the caller waits for it until
// kTimeLimit at most: nothing else bounds a wait for a server that answers
// nobody, since even connecting to it waits. While such an attempt is still
// stuck, the next ones fail at once rather than pile up threads.
class X11WindowAutomation final : public WindowAutomation {
public:
    bool dismissWithEscape(const std::string &titlePrefix) override
    {
        // An empty prefix would match every window on the screen.
        if (titlePrefix.empty())
            return false;
        const char *displayName = std::getenv("DISPLAY");
        if (!displayName || !*displayName || !xcbLibrary())
            return false;
        if (stuck_.valid() && stuck_.wait_for(0s) != std::future_status::ready)
            return false;

        const Clock::time_point start = Clock::now();
        std::packaged_task<bool()> attempt(
            [displayName = std::string(displayName), titlePrefix, deadline = start + kTimeLimit - kHandOver] {
                try {
                    return dismiss(displayName, titlePrefix, deadline);
                } catch (const std::exception &) {  // out of memory: no dismissal, and nothing more
                    return false;
                }
            });
        std::future<bool> answer = attempt.get_future();
        if (!startWithSignalsBlocked(std::move(attempt)))
            return false;
        if (answer.wait_until(start + kTimeLimit) == std::future_status::ready)
            return answer.get();
        stuck_ = std::move(answer);
        return false;
    }

private:
    std::future<bool> stuck_;
};

}  // namespace

std::unique_ptr<WindowAutomation> createWindowAutomation()
{
    return std::make_unique<X11WindowAutomation>();
}

}  // namespace wardix::platform
