#pragma once

#include "catalogue/result_text.h"

#include <QString>
#include <QStringList>

namespace wardix::catalogue {

// Per-server values in the per-user settings store, keyed by ID + suffix.
// Nothing is cached: every call goes to the store, so a change made by one
// command is what the next start or restart reads.
class ServerSettings {
public:
    static constexpr auto Application = "Wardix";
    static constexpr auto Section = "Variables";

    static constexpr auto ProgramSuffix = "_Program";
    static constexpr auto CommandLineSuffix = "_CommandLine";
    static constexpr auto DelaySuffix = "_Delay";
    static constexpr auto ServerTypeSuffix = "_ServerType";
    static constexpr auto ScheduleSuffix = "_Schedule";
    static constexpr auto ProbeSuffix = "_Probe";
    static constexpr auto ProbeGraceSuffix = "_ProbeGrace";
    static constexpr auto ProbeEverySuffix = "_ProbeEvery";
    static constexpr auto ProbeTimeoutSuffix = "_ProbeTimeout";
    static constexpr auto ProbeFailuresSuffix = "_ProbeFailures";
    static constexpr auto ConsoleSuffix = "_Console";
    static constexpr auto StopSuffix = "_Stop";
    static constexpr auto StopGraceSuffix = "_StopGrace";
    static constexpr auto WarnSuffix = "_Warn";
    static constexpr auto EnvSuffix = "_Env";
    static constexpr auto RestartOnSuffix = "_RestartOn";
    static constexpr auto MemoryLimitSuffix = "_MemoryLimit";
    static constexpr auto BeforeStartSuffix = "_BeforeStart";
    static constexpr auto BeforeStartTimeoutSuffix = "_BeforeStartTimeout";
    static constexpr auto BeforeStartMustPassSuffix = "_BeforeStartMustPass";

    static QString defaultProgram();  // the file system's root
    static QString defaultCommandLine() { return QString(); }
    static QString defaultDelay() { return QStringLiteral("30"); }
    static QString defaultServerType() { return QStringLiteral("0"); }

    QString program(const QString &id) const { return read(id, ProgramSuffix, defaultProgram()); }
    QString commandLine(const QString &id) const { return read(id, CommandLineSuffix, defaultCommandLine()); }
    QString delay(const QString &id) const { return read(id, DelaySuffix, defaultDelay()); }
    QString serverType(const QString &id) const { return read(id, ServerTypeSuffix, defaultServerType()); }
    // The Server System option the stored value selects: 1 is "Windows 95/98",
    // any other value "Windows NT".
    bool isWindows9x(const QString &id) const { return serverType(id).trimmed().toInt() == 1; }
    // Daily restart times, "HH:MM" divided by commas; empty for none.
    QString schedule(const QString &id) const { return read(id, ScheduleSuffix, QString()); }
    Result<> saveSchedule(const QString &id, const QString &schedule) const { return saveValue(id, ScheduleSuffix, schedule); }
    // Any other value of a server; empty when not stored.
    QString value(const QString &id, const char *suffix) const { return read(id, suffix, QString()); }
    // One value of many servers, in the order of ids, from one look at the store.
    QStringList values(const QStringList &ids, const char *suffix) const;
    // Stores a value of a server; an empty one is removed.
    Result<> saveValue(const QString &id, const char *suffix, const QString &value) const;

    Result<> saveProgramAndCommandLine(const QString &id, const QString &program, const QString &commandLine) const;
    // The restart options every keeper applies to this server, shown in the
    // Monitor tab while it is selected.
    Result<> saveDelayAndServerType(const QString &id, const QString &delay, const QString &serverType) const;
    // Removes every value stored for id, so that an ID added again starts
    // clean. Removing a key that is not there is no failure.
    Result<> deleteServer(const QString &id) const;

    // The key as the store holds it. An ID may hold any character; the ones the
    // store would read as a group separator are escaped.
    static QString key(const QString &id, const char *suffix);

private:
    QString read(const QString &id, const char *suffix, const QString &fallback) const;
};

}  // namespace wardix::catalogue
