/*
 * Carries out the operator's changes to the server catalogue and answers each with an EditOutcome.
 * A command checks the ID and the given values before it writes to the settings, the ID file or
 * the RCON passwords, and where another part works from what was stored, it tells that part last,
 * by a call or a signal. The order matters: DailyRestarts, for one, reads the settings again when
 * it is told. Which servers count as known differs: add() and update() go by the list together
 * with the ID file, the other commands by the list alone.
 */
#include "supervision/catalogue_editor.h"

#include "supervision/daily_restarts.h"
#include "supervision/health_probe.h"
#include "supervision/health_watch.h"

#include "catalogue/id_bytes.h"
#include "catalogue/id_list_file.h"
#include "catalogue/server_options.h"
#include "catalogue/id_rules.h"
#include "catalogue/server_settings.h"
#include "platform/process_services.h"
#include "supervision/liveness_monitor.h"
#include "supervision/rcon_packets.h"
#include "supervision/rcon_passwords.h"
#include "supervision/server_model.h"
#include "supervision/supervisor.h"

#include <QDir>

#include <filesystem>

namespace wardix::supervision {

namespace {

// Why the server could not start from this program path, as a sentence;
// empty when nothing is wrong with it.
QString programProblem(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("No program is given, so this server cannot start until one is.");
    // By its bytes: a path that is no UTF-8 is out of Qt's reach.
    namespace fs = std::filesystem;
    // The overload with an error code does not throw when the file cannot be looked up; the tests
    // below go by the status it returns then.
    std::error_code error;
    const fs::file_status program = fs::status(catalogue::toPlatformPath(path), error);
    const QString shown = QDir::toNativeSeparators(path);
    if (!fs::exists(program))
        return QStringLiteral("The program %1 does not exist, so this server cannot start until it does.").arg(shown);
    if (fs::is_directory(program))
        return QStringLiteral("%1 is a folder, not a program, so this server cannot start.").arg(shown);
    // One execute bit of the three is enough: mode 0744 passes, 0644 does not.
    constexpr fs::perms anyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    if ((program.permissions() & anyExecute) == fs::perms::none)
        return QStringLiteral("The program %1 cannot be run (it is not executable), so this server cannot start.")
            .arg(shown);
    return {};
}

}  // namespace

bool isDelayText(const QString &text)
{
    // The restart's own rule decides; this only asks that it take the number as written.
    bool number = false;
    const int seconds = text.toInt(&number);
    // A text that reads as a number can still be refused: "007" gives 7, which writes back as "7"
    // and so differs from what was typed. A number is also refused when delaySeconds() returns
    // another one than was given.
    return number && text == QString::number(seconds) && LivenessMonitor::delaySeconds(text) == seconds;
}

QString delayRefusal(const QString &text)
{
    // The text goes in last, so a "%1" that the operator typed is shown as it is and not taken for
    // a place to fill.
    return QStringLiteral("The delay must be a whole number of seconds from 1 to %1, not \"%2\".")
        .arg(LivenessMonitor::MaxDelaySeconds)
        .arg(text);
}

namespace {

EditOutcome refused(const QString &message)
{
    return {false, message};
}

// Why the server could never start with this command line, as a sentence; empty when it can.
QString commandLineProblem(const QString &commandLine)
{
    const Result<> usable = platform::checkCommandLine(commandLine.toStdString());
    if (usable.ok())
        return QString();
    return QStringLiteral("The command line cannot be used (%1), so nothing was saved.").arg(messageText(usable));
}

}  // namespace

QString CatalogueEditor::unknownIdMessage(const QString &id) const
{
    // Slots count from 1, and 0 means not listed. An ID that stands only in a line of the ID file,
    // for want of room, is unknown here, though update() accepts it.
    if (servers.slotOf(id) != 0)
        return QString();
    // Only a command names an unknown ID: said as typed, the command writes it back as its bytes.
    return QStringLiteral("No server has the ID \"%1\".").arg(id);
}

EditOutcome CatalogueEditor::add(const QString &id, const QString &program, const QString &commandLine)
{
    // The three checks come before the first write, so a refusal by one of them leaves the
    // settings, the file and the list as they were.
    if (servers.isFull())
        return refused(QStringLiteral("All %1 server places are taken. Delete a server before you add another.")
                           .arg(catalogue::MaxServers));
    if (const Result<> allowed = catalogue::checkNewId(id, registeredIds()); !allowed.ok())
        return refused(messageText(allowed));
    if (const QString problem = commandLineProblem(commandLine); !problem.isEmpty())
        return refused(problem);
    // Settings first: when they cannot be saved the ID is not listed at all,
    // and those of an unlisted ID are never read (a later add writes its own).
    if (const Result<> saved = settings.saveProgramAndCommandLine(id, program, commandLine); !saved.ok())
        return refused(QStringLiteral("The server was not added: %1").arg(messageText(saved)));
    if (const Result<> appended = idList.append(id); !appended.ok())
        return refused(QStringLiteral("The server was not added: %1").arg(messageText(appended)));
    // Reached only once the settings and the line in the file are both written, so the list gets
    // no server that the file does not name.
    supervisor.addServer(id);
    QString message = QStringLiteral("New entry added!");
    // A program that cannot start does not undo the add: the server is registered, done is true,
    // and the reason follows on a second line of the message. So a server can be entered before
    // its program is installed.
    if (const QString problem = programProblem(program); !problem.isEmpty())
        message += u'\n' + problem;
    return {true, message};
}

EditOutcome CatalogueEditor::update(const QString &id, const QString &program, const QString &commandLine)
{
    // Without this test a mistyped ID would get settings that belong to no registered server.
    if (!catalogue::isRegistered(id, registeredIds()))
        return refused(QStringLiteral("No server has the ID \"%1\", so nothing was saved. Add it as a new server first.")
                           .arg(id));
    if (const QString problem = commandLineProblem(commandLine); !problem.isEmpty())
        return refused(problem);
    // The list shows nothing of the settings, so it stays as it is.
    if (const Result<> saved = settings.saveProgramAndCommandLine(id, program, commandLine); !saved.ok())
        return refused(messageText(saved));
    return {true, QStringLiteral("Entry updated!")};
}

EditOutcome CatalogueEditor::setRestartOptions(const QString &id, const QString &delay, const QString &serverType)
{
    if (const QString unknown = unknownIdMessage(id); !unknown.isEmpty())
        return refused(unknown);
    if (const Result<> saved = settings.saveDelayAndServerType(id, delay, serverType); !saved.ok())
        return refused(messageText(saved));
    // Sent after the save, so a receiver that reads the settings finds the new values; a failed
    // save sends nothing.
    Q_EMIT restartOptionsChanged(id);
    return {true, QString()};
}

EditOutcome CatalogueEditor::setSchedule(const QString &id, const QList<QTime> &times)
{
    if (const QString unknown = unknownIdMessage(id); !unknown.isEmpty())
        return refused(unknown);
    // This is the form parseSchedule() reads back: 04:00 and 16:30 become "04:00,16:30", and an
    // empty list becomes an empty text, which it takes for no schedule. Seconds are dropped, so
    // 04:00:30 is stored as 04:00.
    QStringList schedule;
    for (const QTime &time : times)
        schedule << time.toString(QStringLiteral("HH:mm"));
    if (const Result<> saved = settings.saveSchedule(id, schedule.join(u',')); !saved.ok())
        return refused(messageText(saved));
    // Has to follow the save, because reload() reads the stored text. It also forgets when the
    // times last came, so a time already past today first comes tomorrow.
    schedules.reload(id);
    return {true, QString()};
}

EditOutcome CatalogueEditor::setProbe(const QString &id, const QString &probe)
{
    if (const QString unknown = unknownIdMessage(id); !unknown.isEmpty())
        return refused(unknown);
    const Result<std::optional<Probe>> parsed = parseProbe(probe);
    if (!parsed.ok())
        return refused(messageText(parsed));
    // A successful parse without a value means that no probe is wanted, which is stored as an
    // empty text. Otherwise the probe's own text is stored, not the words as typed.
    const QString text = parsed.value() ? parsed.value()->text() : QString();
    if (const Result<> saved = settings.saveValue(id, catalogue::ServerSettings::ProbeSuffix, text); !saved.ok())
        return refused(messageText(saved));
    probes.reload(id);
    return {true, QString()};
}

EditOutcome CatalogueEditor::setProbeNumber(const QString &id, const QString &name, const QString &value)
{
    if (const QString unknown = unknownIdMessage(id); !unknown.isEmpty())
        return refused(unknown);
    const ProbeNumber *number = probeNumberNamed(name);
    if (!number)
        return refused(QStringLiteral("There is no setting \"%1\".").arg(name));
    const Result<int> given = probeNumberValue(*number, value);
    if (!given.ok())
        return refused(messageText(given));
    // What is stored is the checked number written anew, under the suffix that belongs to its
    // name.
    if (const Result<> saved = settings.saveValue(id, number->suffix, QString::number(given.value())); !saved.ok())
        return refused(messageText(saved));
    probes.reload(id);
    return {true, QString()};
}

EditOutcome CatalogueEditor::setServerOption(const QString &id, const catalogue::ServerOption &option,
                                             const QString &value, Entries entries)
{
    if (const QString unknown = unknownIdMessage(id); !unknown.isEmpty())
        return refused(unknown);
    // An option without a changed function has no entries to merge, so its value goes through
    // storable() whatever entries says. One that has the function gets the stored text and the
    // change together, unless Replace asks for the value to stand alone.
    const Result<QString> storable = option.changed && entries == Entries::Change
                                         ? option.changed(settings.value(id, option.suffix), value)
                                         : option.storable(value);
    if (!storable.ok())
        return refused(messageText(storable));
    if (const Result<> saved = settings.saveValue(id, option.suffix, storable.value()); !saved.ok())
        return refused(messageText(saved));
    Q_EMIT serverOptionChanged(id, QString::fromLatin1(option.name));
    return {true, QString()};
}

EditOutcome CatalogueEditor::setRconPassword(const QString &id, const QString &password)
{
    if (const QString unknown = unknownIdMessage(id); !unknown.isEmpty())
        return refused(unknown);
    // As the protocol carries it: one packet, whose body is the password.
    if (catalogue::toPlatformText(password).size() > std::size_t(rcon::LongestCommandBytes))
        return refused(QStringLiteral("An RCON password is at most %1 bytes long.").arg(rcon::LongestCommandBytes));
    // Both texts are filled in by one call of arg(), so a "%2" within the ID is not replaced by
    // the reason.
    if (const Result<> stored = passwords.store(id, password); !stored.ok())
        return refused(QStringLiteral("The RCON password of server \"%1\" could not be stored: %2").arg(id, messageText(stored)));
    return {true, password.isEmpty() ? QStringLiteral("The RCON password of server \"%1\" is removed.").arg(id)
                                     : QStringLiteral("The RCON password of server \"%1\" is stored.").arg(id)};
}

QStringList CatalogueEditor::registeredIds() const
{
    // An ID in both the list and the file comes twice, so the result serves for looking up an ID,
    // not for counting servers. When the file cannot be read, the IDs of the list stand alone.
    QStringList ids = servers.ids();
    // Lines there is no room for name servers too.
    QStringList lines;
    if (idList.readLines(lines).ok())
        ids += lines;
    return ids;
}

EditOutcome CatalogueEditor::remove(int slot)
{
    // Copies, not references: replaceIds() below changes the list, while the ID and the former
    // order are still needed.
    const QString id = servers.server(slot).id;
    const QStringList listed = servers.ids();

    // The file comes first: if it cannot be rewritten, the settings, the password and the list are
    // left alone.
    if (const Result<> rewritten = idList.rewriteWithout(listed, id); !rewritten.ok())
        return refused(messageText(rewritten));
    // The ID is out of the file by now, so a failure no longer stops the steps that follow.
    // Settings, password and list are each dealt with before the outcome is judged.
    const Result<> removed = settings.deleteServer(id);
    const Result<> forgotten = passwords.forget(id);

    // The list follows the file; lines there was no room for move up into it.
    const Result<QStringList> reloaded = idList.loadIds();
    // The fallback for a file that cannot be read back: the former list less this ID, so that A,
    // B, C without B becomes A, C.
    QStringList remaining = listed;
    remaining.removeAll(id);
    supervisor.replaceIds(reloaded.ok() ? reloaded.value() : remaining);

    // Only the first failure in this order is told, even when several steps failed. A refusal from
    // here on does not mean that the server is still listed.
    if (!reloaded.ok())
        return refused(messageText(reloaded));
    if (!removed.ok())
        return refused(messageText(removed));
    if (!forgotten.ok())
        return refused(QStringLiteral("The server is removed, but its RCON password is not: %1").arg(messageText(forgotten)));
    return {true, QString()};
}

}  // namespace wardix::supervision
