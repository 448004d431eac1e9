#pragma once

#include "catalogue/result_text.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

namespace wardix::catalogue {

class ServerSettings;

// A line goes to a server's console as it stands: one that holds a line
// break or a control character would be read as more than the one line.
bool isOneLine(const QString &text);

// Where a server's console is: its standard input, a Source RCON address,
// or none. "stdin", "rcon HOST:PORT", "none".
struct ConsoleSetting {
    enum class Kind { None, Stdin, Rcon };
    Kind kind = Kind::None;
    QString host;
    quint16 port = 0;

    QString text() const;
    // stdin where a server has no terminal of its own to lose; none on
    // Windows, where its console window is where the operator types.
    static ConsoleSetting platformDefault();
};
// Empty: the platform's default.
Result<ConsoleSetting> parseConsole(const QString &text);

// How a server is asked to end: "signal NAME", "console TEXT" or "rcon TEXT"
// (lines divided by ";"). The stop is forced after the stop grace either way.
struct StopSetting {
    enum class Kind { Signal, Console, Rcon };
    Kind kind = Kind::Signal;
    QString signal = QStringLiteral("TERM");
    QStringList lines;

    QString text() const;
};
// Empty: "signal TERM".
Result<StopSetting> parseStop(const QString &text);
// The signal names this platform knows, TERM first.
QStringList stopSignalNames();

// Seconds from the request to end to the forced end: 1 to an hour, 10 when
// not set.
constexpr int DefaultStopGraceSeconds = 10;
constexpr int LongestStopGraceSeconds = 3600;
Result<int> parseStopGrace(const QString &text);

// What the players are told before a planned restart or stop, and how many
// minutes before it: "10,5,1 say Server restarts in {minutes} min".
struct WarnSetting {
    QList<int> minutes;  // largest first, each once
    QString message;

    QString text() const;
    // The line sent that many minutes ahead.
    QString lineFor(int minutesAhead) const;
};
constexpr int LongestWarnMinutes = 1440;
// Empty or "none": no warning.
Result<std::optional<WarnSetting>> parseWarn(const QString &text);

// One variable of a server's own environment: set to a value, or taken out
// of what the keeper passes on.
struct EnvEntry {
    QString name;
    std::optional<QString> value;  // none: taken out

    // "NAME=VALUE", or "-NAME".
    QString text() const;
};
using EnvEntries = QList<EnvEntry>;
// The name of Wardix's own mark of a server's processes: never set or taken
// out by a setting.
inline constexpr auto MarkVariable = "WARDIX_SERVER";
// entries with the changes of text applied, one a line: "NAME=VALUE" sets a
// variable, "-NAME" takes it out, "NAME" alone forgets what was set for it,
// "none" forgets all. A name is set once: a later change replaces an earlier
// one, in its place. Names are matched as the platform matches them (on
// Windows, whatever their case).
Result<EnvEntries> changedEnv(EnvEntries entries, const QString &text);
// The names a server's own environment sets, and those it takes out with a
// leading "-": what may be shown without the values.
QStringList envNames(const EnvEntries &entries);
// The entries as stored, one a line.
QString envText(const EnvEntries &entries);
// The entries of a stored text, each line that reads.
EnvEntries envEntriesOf(const QString &stored);

// Whether an end with exit status 0 is restarted ("any", as every other
// end) or is an end the operator wanted ("failure": only failures are).
enum class RestartOn { Any, Failure };
Result<RestartOn> parseRestartOn(const QString &text);
QString restartOnText(RestartOn restartOn);

// Resident memory above which a server is restarted, in MB of 1024 x 1024
// bytes; "none" or empty for no limit.
constexpr int LargestMemoryLimitMb = 1024 * 1024;
Result<std::optional<int>> parseMemoryLimit(const QString &text);

// A command run to its end before every start of a server (an update, a
// backup): its command line, program first, split as a server's command line
// is; how long it may run; and whether the server starts when it fails.
struct BeforeStartSetting {
    QString commandLine;  // empty: none
    int timeoutSeconds = 600;
    bool mustPass = false;
};
constexpr int DefaultBeforeStartTimeoutSeconds = 600;
constexpr int LongestBeforeStartTimeoutSeconds = 86400;
// Empty or "none": no command.
Result<QString> parseBeforeStart(const QString &text);
Result<int> parseBeforeStartTimeout(const QString &text);
Result<bool> parseOnOff(const QString &text, const QString &what);

// A setting of a server by its name on the command line, where it is stored,
// and the stored form of a text (or why the text is no such setting).
struct ServerOption {
    const char *name;
    const char *suffix;
    Result<QString> (*storable)(const QString &text);
    // A setting of several entries (env): what is stored once the one change
    // text is applied to what was stored. Null: text replaces it.
    Result<QString> (*changed)(const QString &stored, const QString &text) = nullptr;
};
// Those checked here, in the order the command line lists them.
std::span<const ServerOption> serverOptions();
const ServerOption *serverOptionNamed(const QString &name);

// The console a stored text sets; the default where it is empty or wrong.
ConsoleSetting consoleOrDefault(const QString &stored);
// The values stored for id; the default where none or a wrong one is stored.
ConsoleSetting storedConsole(const ServerSettings &settings, const QString &id);
StopSetting storedStop(const ServerSettings &settings, const QString &id);
int storedStopGraceSeconds(const ServerSettings &settings, const QString &id);
std::optional<WarnSetting> storedWarn(const ServerSettings &settings, const QString &id);
// The entries that read; a line that does not is passed over.
EnvEntries storedEnv(const ServerSettings &settings, const QString &id);
RestartOn storedRestartOn(const ServerSettings &settings, const QString &id);
std::vector<std::optional<int>> storedMemoryLimitsMb(const ServerSettings &settings, const QStringList &ids);
// No command stored is none at all: its other values are not read then.
BeforeStartSetting storedBeforeStart(const ServerSettings &settings, const QString &id);
int storedBeforeStartTimeoutSeconds(const ServerSettings &settings, const QString &id);
bool storedBeforeStartMustPass(const ServerSettings &settings, const QString &id);

}  // namespace wardix::catalogue
