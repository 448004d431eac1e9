#pragma once

#include "catalogue/result_text.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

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

// A setting of a server by its name on the command line, where it is stored,
// and the stored form of a text (or why the text is no such setting).
struct ServerOption {
    const char *name;
    const char *suffix;
    Result<QString> (*storable)(const QString &text);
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

}  // namespace wardix::catalogue
