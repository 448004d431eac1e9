/*
 * Turns the text of each server's options into typed settings and back. A parse function checks
 * the text and gives a value or a refusal in words; the storable functions in the Options table
 * parse first and then write the value in one regular spelling for the store. The stored functions
 * read that text through the same parsers and fall back to a default when it does not parse, so a
 * damaged entry does not stop the reading. The environment differs: its text is a list of changes,
 * applied to the entries already held.
 */
#include "catalogue/server_options.h"

#include "catalogue/id_bytes.h"
#include "catalogue/server_settings.h"
#include "platform/process_services.h"

#include <QRegularExpression>

#include <algorithm>

namespace wardix::catalogue {

namespace {

Failure refusal(const QString &sentence)
{
    return failureWith(sentence);
}

// "word rest", split at the first run of spaces.
std::pair<QString, QString> firstWord(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Only a space divides; a tab stays inside the word. "rcon   save all" gives "rcon" and "save
    // all", the second trim removing the rest of the run. The word is empty only when the whole
    // text is blank, which the parsers take as "nothing set".
    const qsizetype space = trimmed.indexOf(u' ');
    if (space < 0)
        return {trimmed, QString()};
    return {trimmed.left(space), trimmed.mid(space + 1).trimmed()};
}

// Blank text does not stay blank: it comes back as the platform's default in words, "none" on
// Windows and "stdin" elsewhere.
Result<QString> storableConsole(const QString &text)
{
    const Result<ConsoleSetting> console = parseConsole(text);
    if (!console.ok())
        return console.failure();
    return console.value().text();
}

Result<QString> storableStop(const QString &text)
{
    const Result<StopSetting> stop = parseStop(text);
    if (!stop.ok())
        return stop.failure();
    return stop.value().text();
}

Result<QString> storableStopGrace(const QString &text)
{
    const Result<int> seconds = parseStopGrace(text);
    if (!seconds.ok())
        return seconds.failure();
    return QString::number(seconds.value());
}

// "none" and blank text both become an empty string, which parseWarn reads back as no warning.
Result<QString> storableWarn(const QString &text)
{
    const Result<std::optional<WarnSetting>> warn = parseWarn(text);
    if (!warn.ok())
        return warn.failure();
    return warn.value() ? warn.value()->text() : QString();
}

Result<QString> storableEnv(const QString &text)
{
    const Result<EnvEntries> entries = changedEnv({}, text);
    if (!entries.ok())
        return entries.failure();
    return envText(entries.value());
}

// The stored text is read leniently, line by line, but the operator's changes strictly: one bad
// line in them refuses the whole change, and no new text is produced.
Result<QString> changedStoredEnv(const QString &stored, const QString &text)
{
    const Result<EnvEntries> entries = changedEnv(envEntriesOf(stored), text);
    if (!entries.ok())
        return entries.failure();
    return envText(entries.value());
}

// Windows ignores the case of variable names, so "Path" and "PATH" must share one entry there;
// elsewhere they are two variables.
bool sameEnvName(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

// A name may not begin with "-" or hold "=", because a line of the stored text uses the first to
// mark a variable taken out and the second to end the name.
bool isEnvName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(u'-') && std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c == u'=' || c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
}

Result<QString> storableRestartOn(const QString &text)
{
    const Result<RestartOn> restartOn = parseRestartOn(text);
    if (!restartOn.ok())
        return restartOn.failure();
    return restartOnText(restartOn.value());
}

Result<QString> storableMemoryLimit(const QString &text)
{
    const Result<std::optional<int>> limit = parseMemoryLimit(text);
    if (!limit.ok())
        return limit.failure();
    return limit.value() ? QString::number(*limit.value()) : QString();
}

// Blank text yields the default as a number, not an empty string.
Result<QString> storableBeforeStartTimeout(const QString &text)
{
    const Result<int> seconds = parseBeforeStartTimeout(text);
    if (!seconds.ok())
        return seconds.failure();
    return QString::number(seconds.value());
}

Result<QString> storableMustPass(const QString &text)
{
    const Result<bool> on = parseOnOff(text, QStringLiteral("before-start-must-pass"));
    if (!on.ok())
        return on.failure();
    return on.value() ? QStringLiteral("on") : QStringLiteral("off");
}

// The fields are the command-line name, the settings suffix, the function that makes the storable
// text and, for env alone, one that applies the text to what is stored. parseBeforeStart needs no
// wrapper, since its result is already the text to store.
const ServerOption Options[] = {
    {"console", ServerSettings::ConsoleSuffix, storableConsole},
    {"stop", ServerSettings::StopSuffix, storableStop},
    {"stop-grace", ServerSettings::StopGraceSuffix, storableStopGrace},
    {"warn", ServerSettings::WarnSuffix, storableWarn},
    {"env", ServerSettings::EnvSuffix, storableEnv, changedStoredEnv},
    {"restart-on", ServerSettings::RestartOnSuffix, storableRestartOn},
    {"memory-limit", ServerSettings::MemoryLimitSuffix, storableMemoryLimit},
    {"before-start", ServerSettings::BeforeStartSuffix, parseBeforeStart},
    {"before-start-timeout", ServerSettings::BeforeStartTimeoutSuffix, storableBeforeStartTimeout},
    {"before-start-must-pass", ServerSettings::BeforeStartMustPassSuffix, storableMustPass},
};

}  // namespace

// A tab is refused as well, as it lies below 0x20. Empty text passes, so callers that need some
// text must test for that themselves.
bool isOneLine(const QString &text)
{
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QString ConsoleSetting::text() const
{
    switch (kind) {
    case Kind::Stdin:
        return QStringLiteral("stdin");
    case Kind::Rcon:
        // An IPv6 host gets its brackets back, as in "rcon [::1]:25575". Without them parseConsole
        // could not tell the host's colons from the one before the port and would refuse the
        // stored text.
        return QStringLiteral("rcon %1:%2").arg(host.contains(u':') ? u'[' + host + u']' : host).arg(port);
    case Kind::None:
        break;
    }
    return QStringLiteral("none");
}

ConsoleSetting ConsoleSetting::platformDefault()
{
#ifdef Q_OS_WIN
    return {};
#else
    return {Kind::Stdin, QString(), 0};
#endif
}

Result<ConsoleSetting> parseConsole(const QString &text)
{
    const auto [word, rest] = firstWord(text);
    if (word.isEmpty())
        return ConsoleSetting::platformDefault();
    if (rest.isEmpty() && word == QLatin1String("stdin"))
        return ConsoleSetting{ConsoleSetting::Kind::Stdin, QString(), 0};
    if (rest.isEmpty() && word == QLatin1String("none"))
        return ConsoleSetting{};
    if (word != QLatin1String("rcon"))
        return refusal(QStringLiteral("A console is \"stdin\", \"rcon HOST:PORT\" or \"none\", not \"%1\".").arg(text));
    // HOST:PORT, [IPv6]:PORT; no host is this machine.
    static const QRegularExpression address(QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([A-Za-z0-9.\-]*)):([0-9]{1,5})$)"));
    // Port 0 stands for "no match", so one range test catches a missing address, a malformed one
    // and a port such as 99999, which has five digits but is too large.
    const QRegularExpressionMatch match = address.match(rest);
    const int port = match.hasMatch() ? match.captured(3).toInt() : 0;
    if (port < 1 || port > 65535)
        return refusal(QStringLiteral("An RCON console is \"rcon HOST:PORT\" with a port from 1 to 65535, not \"%1\".").arg(text));
    // The first group holds a bracketed IPv6 address and the second a plain host; at most one is
    // filled. With ":25575" both are empty, and the host becomes this machine.
    QString host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    return ConsoleSetting{ConsoleSetting::Kind::Rcon, host, static_cast<quint16>(port)};
}

QStringList stopSignalNames()
{
#ifdef Q_OS_WIN
    // TERM: the close message and the console break together, as before;
    // CLOSE and BREAK each alone, for a server that mistakes the other.
    return {QStringLiteral("TERM"), QStringLiteral("CLOSE"), QStringLiteral("BREAK")};
#else
    return {QStringLiteral("TERM"), QStringLiteral("INT"), QStringLiteral("HUP"), QStringLiteral("QUIT")};
#endif
}

QString StopSetting::text() const
{
    switch (kind) {
    case Kind::Console:
        // Joining by ";" is undone by the split in parseStop. A line cannot hold a ";" of its own,
        // so the stored text gives the same lines again.
        return QStringLiteral("console ") + lines.join(QStringLiteral(";"));
    case Kind::Rcon:
        return QStringLiteral("rcon ") + lines.join(QStringLiteral(";"));
    case Kind::Signal:
        break;
    }
    return QStringLiteral("signal ") + signal;
}

Result<StopSetting> parseStop(const QString &text)
{
    const auto [word, rest] = firstWord(text);
    if (word.isEmpty())
        return StopSetting{};
    if (word == QLatin1String("signal")) {
        // Upper case comes first so that "sigint" also loses its prefix and becomes "INT". Without
        // a name the result is empty, which is not in the list and is refused.
        const QString name = rest.toUpper().remove(QRegularExpression(QStringLiteral("^SIG")));
        if (!stopSignalNames().contains(name))
            return refusal(QStringLiteral("A stop signal is one of %1, not \"%2\".")
                               .arg(stopSignalNames().join(QStringLiteral(", ")), rest));
        return StopSetting{StopSetting::Kind::Signal, name, {}};
    }
    if (word != QLatin1String("console") && word != QLatin1String("rcon"))
        return refusal(QStringLiteral("A stop is \"signal NAME\", \"console TEXT\" or \"rcon TEXT\", not \"%1\".").arg(text));
    QStringList lines;
    // Empty pieces are dropped: "console save; ;quit" sends the two lines "save" and "quit". Text
    // made only of blanks and ";" leaves no line and is refused below.
    for (const QString &line : rest.split(u';'))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    if (lines.isEmpty())
        return refusal(QStringLiteral("A stop by %1 needs the text to send, as in \"%1 quit\".").arg(word));
    if (!std::all_of(lines.cbegin(), lines.cend(), isOneLine))
        return refusal(QStringLiteral("A stop's text cannot hold line breaks or control characters; divide lines by \";\"."));
    // The signal is "TERM" for these kinds too, but text() leaves it out, so it is not part of
    // what is stored.
    return StopSetting{word == QLatin1String("console") ? StopSetting::Kind::Console : StopSetting::Kind::Rcon,
                       QStringLiteral("TERM"), lines};
}

// Blank text is a refusal here, unlike in parseBeforeStartTimeout. storedStopGraceSeconds counts
// on that: a server with nothing stored fails the parse and gets the default.
Result<int> parseStopGrace(const QString &text)
{
    bool number = false;
    const int seconds = text.trimmed().toInt(&number);
    // The operator's text goes in with the last arg call, so a "%1" typed in it is not taken for a
    // placeholder.
    if (!number || seconds < 1 || seconds > LongestStopGraceSeconds)
        return refusal(QStringLiteral("The stop grace is a whole number of seconds from 1 to %1, not \"%2\".")
                           .arg(LongestStopGraceSeconds)
                           .arg(text));
    return seconds;
}

QString WarnSetting::text() const
{
    QStringList numbers;
    for (int each : minutes)
        numbers << QString::number(each);
    return numbers.join(u',') + u' ' + message;
}

// Works on a copy, because replace changes the string it is called on and the stored message must
// keep its placeholder. Each occurrence of {minutes} is filled in; a message without one is sent
// unchanged.
QString WarnSetting::lineFor(int minutesAhead) const
{
    return QString(message).replace(QStringLiteral("{minutes}"), QString::number(minutesAhead));
}

// Success without a value means that no warning is wanted, while a failure means that the text is
// wrong. "none" counts only when it stands alone; with words after it, it is read as a list of
// minutes and refused.
Result<std::optional<WarnSetting>> parseWarn(const QString &text)
{
    const auto [numbers, message] = firstWord(text);
    if (numbers.isEmpty() || (numbers == QLatin1String("none") && message.isEmpty()))
        return std::optional<WarnSetting>();
    const auto wrong = [&text] {
        return refusal(QStringLiteral("A warning is \"MINUTES[,MINUTES...] TEXT\" with minutes from 1 to %1, as in "
                                      "\"10,5,1 say Server restarts in {minutes} min\", not \"%2\".")
                           .arg(LongestWarnMinutes)
                           .arg(text));
    };
    WarnSetting warn;
    // The minutes end at the first space, so "10, 5 text" is refused: the list is then "10,",
    // whose second item is empty and no number.
    for (const QString &number : numbers.split(u',')) {
        bool ok = false;
        const int minutes = number.toInt(&ok);
        if (!ok || minutes < 1 || minutes > LongestWarnMinutes)
            return wrong();
        if (!warn.minutes.contains(minutes))
            warn.minutes << minutes;
    }
    if (message.isEmpty())
        return wrong();
    if (!isOneLine(message))
        return refusal(QStringLiteral("A warning's text cannot hold line breaks or control characters."));
    // Largest first, whatever order was typed: "1,10,5,10" becomes 10, 5, 1, the second 10 having
    // been skipped above. text() writes them in this order.
    std::sort(warn.minutes.begin(), warn.minutes.end(), std::greater<>());
    warn.message = message;
    return std::optional<WarnSetting>(warn);
}

QString EnvEntry::text() const
{
    // An empty value is still a value: NAME set to nothing is written "NAME=", while an entry
    // without a value, a variable taken out, is written "-NAME".
    return value ? QString(name + u'=' + *value) : QString(u'-' + name);
}

// Lines take effect from top to bottom, so "none" followed by "A=1" leaves A alone. The entries
// are taken by value: a refusal in the middle drops the half-changed copy, and the caller's list
// stays as it was.
Result<EnvEntries> changedEnv(EnvEntries entries, const QString &text)
{
    for (const QString &untrimmed : text.split(u'\n')) {
        // Trimming touches only the ends of the line. A blank right after the "=" belongs to the
        // value and survives storing; blanks at the value's end are lost.
        const QString line = untrimmed.trimmed();
        if (line.isEmpty())
            continue;
        if (line == QLatin1String("none")) {
            entries.clear();
            continue;
        }
        const bool takenOut = line.startsWith(u'-');
        const qsizetype equals = line.indexOf(u'=');
        // Without a "=" the index is -1, and left() then returns the whole line, which is the bare
        // NAME form.
        const QString name = takenOut ? line.mid(1) : line.left(equals);
        if (!isEnvName(name) || (takenOut && equals >= 0))
            return refusal(QStringLiteral("\"%1\" is no change of the environment: give NAME=VALUE, -NAME to take a "
                                          "variable out, NAME alone to forget what was set for it, or none.")
                               .arg(line));
        if (sameEnvName(name, QLatin1String(MarkVariable)))
            return refusal(QStringLiteral("%1 is how Wardix knows the server's processes: it cannot be set or taken out.")
                               .arg(QLatin1String(MarkVariable)));
        std::optional<QString> value;
        if (equals >= 0) {
            // Only the first "=" divides, so "OPTS=-a=b" sets OPTS to "-a=b".
            value = line.mid(equals + 1);
            if (!isOneLine(*value))
                return refusal(QStringLiteral("The value of %1 cannot hold line breaks or control characters.").arg(name));
        }
        const auto same = std::find_if(entries.begin(), entries.end(),
                                       [&name](const EnvEntry &entry) { return sameEnvName(entry.name, name); });
        // A bare NAME removes its entry, so nothing is set or taken out for it any more; when
        // there is no such entry, nothing happens. That differs from -NAME, which keeps an entry
        // without a value.
        if (!takenOut && equals < 0) {
            if (same != entries.end())
                entries.erase(same);
        } else if (same != entries.end()) {
            *same = EnvEntry{name, value};
        } else {
            entries.append(EnvEntry{name, value});
        }
    }
    return entries;
}

// One entry a line, which is also the form changedEnv reads. changedEnv lets no line break into a
// value, so splitting the text again gives the same entries.
QString envText(const EnvEntries &entries)
{
    QStringList lines;
    for (const EnvEntry &entry : entries)
        lines << entry.text();
    return lines.join(u'\n');
}

// Lists the names without their values; a leading "-" marks a variable that is taken out.
QStringList envNames(const EnvEntries &entries)
{
    QStringList names;
    for (const EnvEntry &entry : entries)
        names << (entry.value ? entry.name : QString(u'-' + entry.name));
    return names;
}

Result<RestartOn> parseRestartOn(const QString &text)
{
    const QString word = text.trimmed();
    if (word.isEmpty() || word == QLatin1String("any"))
        return RestartOn::Any;
    if (word == QLatin1String("failure"))
        return RestartOn::Failure;
    return refusal(QStringLiteral("A restart rule is \"any\" (every end is restarted) or \"failure\" (an exit with "
                                  "status 0 is not), not \"%1\".")
                       .arg(text));
}

QString restartOnText(RestartOn restartOn)
{
    return restartOn == RestartOn::Failure ? QStringLiteral("failure") : QStringLiteral("any");
}

Result<std::optional<int>> parseMemoryLimit(const QString &text)
{
    const QString word = text.trimmed();
    // No limit is a success without a value. A limit of 0 does not mean "none" and is refused by
    // the range test.
    if (word.isEmpty() || word == QLatin1String("none"))
        return std::optional<int>();
    bool number = false;
    const int megabytes = word.toInt(&number);
    if (!number || megabytes < 1 || megabytes > LargestMemoryLimitMb)
        return refusal(QStringLiteral("A memory limit is a whole number of MB from 1 to %1, or none, not \"%2\".")
                           .arg(LargestMemoryLimitMb)
                           .arg(text));
    return std::optional<int>(megabytes);
}

Result<QString> parseBeforeStart(const QString &text)
{
    const QString commandLine = text.trimmed();
    // An empty string as a success means that there is no command. The bare word "none" is
    // therefore not taken as a program's name.
    if (commandLine.isEmpty() || commandLine == QLatin1String("none"))
        return QString();
    if (!isOneLine(commandLine))
        return refusal(QStringLiteral("A before-start command is one line, without control characters."));
    if (const Result<> usable = platform::checkCommandLine(toPlatformText(commandLine)); !usable.ok())
        return refusal(QStringLiteral("The before-start command cannot be used: %1").arg(messageText(usable)));
    return commandLine;
}

Result<int> parseBeforeStartTimeout(const QString &text)
{
    const QString word = text.trimmed();
    if (word.isEmpty())
        return DefaultBeforeStartTimeoutSeconds;
    bool number = false;
    const int seconds = word.toInt(&number);
    if (!number || seconds < 1 || seconds > LongestBeforeStartTimeoutSeconds)
        return refusal(QStringLiteral("The before-start time-out is a whole number of seconds from 1 to %1, not \"%2\".")
                           .arg(LongestBeforeStartTimeoutSeconds)
                           .arg(text));
    return seconds;
}

// what appears only in the refusal. Both texts are filled in by one arg call, so a "%2" inside
// either of them stays as typed.
Result<bool> parseOnOff(const QString &text, const QString &what)
{
    const QString word = text.trimmed();
    if (word.isEmpty() || word == QLatin1String("off"))
        return false;
    if (word == QLatin1String("on"))
        return true;
    return refusal(QStringLiteral("%1 is \"on\" or \"off\", not \"%2\".").arg(what, text));
}

// The span views a static table, so it stays valid while the program runs.
std::span<const ServerOption> serverOptions()
{
    return Options;
}

// Gives a pointer into the static table, which the caller must not delete, or null for an unknown
// name. The comparison is exact, case included.
const ServerOption *serverOptionNamed(const QString &name)
{
    const auto found = std::find_if(std::begin(Options), std::end(Options),
                                    [&name](const ServerOption &option) { return name == QLatin1String(option.name); });
    return found == std::end(Options) ? nullptr : found;
}

ConsoleSetting consoleOrDefault(const QString &stored)
{
    const Result<ConsoleSetting> console = parseConsole(stored);
    return console.ok() ? console.value() : ConsoleSetting::platformDefault();
}

ConsoleSetting storedConsole(const ServerSettings &settings, const QString &id)
{
    return consoleOrDefault(settings.value(id, ServerSettings::ConsoleSuffix));
}

StopSetting storedStop(const ServerSettings &settings, const QString &id)
{
    const Result<StopSetting> stop = parseStop(settings.value(id, ServerSettings::StopSuffix));
    return stop.ok() ? stop.value() : StopSetting{};
}

int storedStopGraceSeconds(const ServerSettings &settings, const QString &id)
{
    const QString stored = settings.value(id, ServerSettings::StopGraceSuffix);
    const Result<int> seconds = parseStopGrace(stored);
    return seconds.ok() ? seconds.value() : DefaultStopGraceSeconds;
}

std::optional<WarnSetting> storedWarn(const ServerSettings &settings, const QString &id)
{
    const Result<std::optional<WarnSetting>> warn = parseWarn(settings.value(id, ServerSettings::WarnSuffix));
    return warn.ok() ? warn.value() : std::nullopt;
}

// Applies one line at a time so that a bad one costs only itself: from "A=1", "B C" and "C=2" the
// middle line is refused, and A and C remain.
EnvEntries envEntriesOf(const QString &stored)
{
    EnvEntries entries;
    for (const QString &line : stored.split(u'\n')) {
        if (Result<EnvEntries> changed = changedEnv(entries, line); changed.ok())
            entries = std::move(changed.value());
    }
    return entries;
}

EnvEntries storedEnv(const ServerSettings &settings, const QString &id)
{
    return envEntriesOf(settings.value(id, ServerSettings::EnvSuffix));
}

RestartOn storedRestartOn(const ServerSettings &settings, const QString &id)
{
    const Result<RestartOn> restartOn = parseRestartOn(settings.value(id, ServerSettings::RestartOnSuffix));
    return restartOn.ok() ? restartOn.value() : RestartOn::Any;
}

std::vector<std::optional<int>> storedMemoryLimitsMb(const ServerSettings &settings, const QStringList &ids)
{
    std::vector<std::optional<int>> limits;
    for (const QString &text : settings.values(ids, ServerSettings::MemoryLimitSuffix)) {
        const Result<std::optional<int>> limit = parseMemoryLimit(text);
        // A text that does not parse still adds an element, without a limit. Skipping it would
        // shift later limits against the texts that values() returned.
        limits.push_back(limit.ok() ? limit.value() : std::nullopt);
    }
    return limits;
}

BeforeStartSetting storedBeforeStart(const ServerSettings &settings, const QString &id)
{
    BeforeStartSetting setting;
    const Result<QString> commandLine = parseBeforeStart(settings.value(id, ServerSettings::BeforeStartSuffix));
    // Without a usable command the other two settings are not read, and the result keeps its
    // initial values.
    if (!commandLine.ok() || commandLine.value().isEmpty())
        return setting;
    setting.commandLine = commandLine.value();
    setting.timeoutSeconds = storedBeforeStartTimeoutSeconds(settings, id);
    setting.mustPass = storedBeforeStartMustPass(settings, id);
    return setting;
}

int storedBeforeStartTimeoutSeconds(const ServerSettings &settings, const QString &id)
{
    const Result<int> timeout = parseBeforeStartTimeout(settings.value(id, ServerSettings::BeforeStartTimeoutSuffix));
    return timeout.ok() ? timeout.value() : DefaultBeforeStartTimeoutSeconds;
}

bool storedBeforeStartMustPass(const ServerSettings &settings, const QString &id)
{
    const Result<bool> mustPass =
        parseOnOff(settings.value(id, ServerSettings::BeforeStartMustPassSuffix), QStringLiteral("before-start-must-pass"));
    // Anything but a stored "on" gives false, including text that does not parse.
    return mustPass.ok() && mustPass.value();
}

}  // namespace wardix::catalogue
