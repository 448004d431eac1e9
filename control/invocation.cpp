/*
 * Turns the program's arguments into one Invocation in a single pass from left to right. Before a
 * command name is found, options are read here and can end the pass with the help, the version or
 * a usage error; after it, everything but --data-folder goes unchecked to the command. Whether the
 * result is a window, a headless keeper or a command is settled after the loop, when all of it has
 * been seen.
 */
#include "control/invocation.h"

#include "catalogue/id_bytes.h"

namespace wardix::control {

namespace {

// The first argument that is no option must be one of these, in the same case. This list and
// helpText are kept apart: a command missing here is refused as unexpected, and one missing there
// works but is not shown.
const QStringList Commands{QStringLiteral("status"), QStringLiteral("start"),  QStringLiteral("stop"),
                           QStringLiteral("restart"), QStringLiteral("add"),   QStringLiteral("update"),
                           QStringLiteral("remove"), QStringLiteral("log"),    QStringLiteral("set"),
                           QStringLiteral("send"),   QStringLiteral("console"),
                           QStringLiteral("events")};

// Starts from an empty Invocation, so a data folder or command read before the fault is not passed
// on with it.
Invocation usageError(const QString &problem)
{
    Invocation invocation;
    invocation.kind = Invocation::Kind::UsageError;
    invocation.problem = problem;
    return invocation;
}

}  // namespace

// As an example, "--data-folder /srv add srv1 prog -- --json" gives the folder /srv, the command
// add and the arguments srv1, prog, -- and --json.
Invocation Invocation::parse(const QStringList &arguments)
{
    Invocation invocation;
    bool headless = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // The data folder may follow the command; all after a "--" is the command's.
        if (!invocation.command.isEmpty() && argument == QLatin1String("--")) {
            // mid(i) keeps the "--" itself, so that the command can still tell where its options
            // end. A --data-folder behind it is not read here: it may belong to a server's own
            // command line.
            invocation.arguments += arguments.mid(i);
            break;
        }
        // Tested ahead of the branch for the command's arguments, which would otherwise swallow
        // it. So "status --data-folder /srv" works as well as the other order, and the last folder
        // given wins.
        if (argument == QLatin1String("--data-folder") || argument.startsWith(QLatin1String("--data-folder="))) {
            // Only the form without "=" takes the next argument, and only then does ++i run, so
            // that the loop does not read the folder again as a command. The split is at the first
            // "=": "--data-folder=/a=b" names the folder "/a=b".
            const qsizetype equals = argument.indexOf(u'=');
            if (equals < 0 && ++i == arguments.size())
                return usageError(QStringLiteral("--data-folder needs a folder."));
            invocation.dataFolder = equals < 0 ? arguments[i] : argument.mid(equals + 1);
            // An empty dataFolder stands for the usual choice, so "--data-folder=" has to be
            // refused here or it would quietly pick that folder.
            if (invocation.dataFolder.isEmpty())
                return usageError(QStringLiteral("--data-folder needs a folder."));
            // Such a path would be another folder to Qt's files, silently.
            if (catalogue::holdsBytesOfNoText(invocation.dataFolder))
                return usageError(QStringLiteral("--data-folder needs a folder whose path is UTF-8 text."));
        } else if (!invocation.command.isEmpty()) {
            // Options after the command land here too: "status --help" and "status --headless"
            // hand the word to the command and do not act on it here.
            invocation.arguments << argument;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            // Returns at once, so what follows is not checked: "--help --bogus" still asks for the
            // help.
            invocation.kind = Kind::Help;
            return invocation;
        } else if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            invocation.kind = Kind::Version;
            return invocation;
        } else if (argument == QLatin1String("--headless")) {
            // Only noted, since a command may still follow; the check after the loop refuses the
            // two together.
            headless = true;
        } else if (argument.startsWith(u'-') && argument != QLatin1String("--")) {
            return usageError(QStringLiteral("Unknown option '%1'.").arg(argument));
        } else if (argument == QLatin1String("--") || !Commands.contains(argument)) {
            // Only a lone "--" and no option or command stands for nothing.
            const QString unexpected =
                argument == QLatin1String("--") && i + 1 < arguments.size() ? arguments[i + 1] : argument;
            // For "-- foo" the sentence names foo, and a "--" with nothing behind it is named
            // itself. No command is taken from behind a "--", so "-- status" is refused as well.
            return usageError(QStringLiteral("Unexpected argument '%1'.").arg(unexpected));
        } else {
            invocation.command = argument;
        }
    }
    // This needs --headless to come first; behind a command it is already among that command's
    // arguments.
    if (headless && !invocation.command.isEmpty())
        return usageError(QStringLiteral("--headless runs a keeper; it takes no command."));
    // With neither a command nor --headless the kind keeps its default, Window, also when a data
    // folder was given.
    if (!invocation.command.isEmpty())
        invocation.kind = Kind::Command;
    else if (headless)
        invocation.kind = Kind::Headless;
    return invocation;
}

// The names, forms and exit statuses are written out by hand and nothing here ties them to the
// code that reads the commands, so a change there needs one here too.
QString Invocation::helpText()
{
    return QStringLiteral(
        "Usage: wardix [--data-folder DIR] [--headless | COMMAND ...]\n"
        "Keeps server programs running and starts them again when they end.\n"
        "\n"
        "Without a command, Wardix opens its window; with --headless it keeps the\n"
        "servers without a window. A command goes to the Wardix that runs on the\n"
        "data folder:\n"
        "  status [ID...] [--json]        each server's state, pid, up time, restarts, last end, comment\n"
        "  status [ID...] --watch         the same, shown again on every change until interrupted\n"
        "  events [--json]                each change of a server as it happens, one line each\n"
        "  start ID... | --all            start servers\n"
        "  stop ID... | --all [--no-wait] stop servers (by force after their stop grace)\n"
        "  restart ID... | --all          stop, then start again (not counted as a restart)\n"
        "  stop|restart ID... | --all --in MINUTES\n"
        "                                 plan it, with warnings before; a start or stop cancels it\n"
        "  add ID PROGRAM [-- ARG...]     register a server; or --command-line TEXT\n"
        "  update ID PROGRAM [-- ARG...]  change its program and command line\n"
        "  remove ID                      remove it from the list (a running one keeps running)\n"
        "  log ID [--follow]              its output\n"
        "  send ID TEXT...                one line to its console; an RCON's answer is shown\n"
        "  console ID                     its output as it comes, and each line typed to its console\n"
        "  set ID console stdin | \"rcon HOST:PORT\" | none\n"
        "                                 where its console is, from its next start\n"
        "  set ID rcon-password           its RCON password, read from standard input or a prompt\n"
        "  set ID delay SECONDS           the wait before a restart\n"
        "  set ID server-system nt|9x     nt closes a crash-report window before a restart\n"
        "  set ID schedule HH:MM[,HH:MM...] | none\n"
        "                                 its daily restarts\n"
        "  set ID probe \"KIND HOST:PORT [HEX]\" | none\n"
        "                                 its health probe: tcp, udp or a2s\n"
        "  set ID probe-grace|probe-every|probe-timeout SECONDS, probe-failures N\n"
        "                                 when it probes, and how many failures restart it\n"
        "  set ID stop \"signal NAME\" | \"console TEXT[;TEXT...]\" | \"rcon TEXT[;TEXT...]\"\n"
        "                                 how it is asked to end\n"
        "  set ID stop-grace SECONDS      how long it may take to end before it is forced\n"
        "  set ID warn \"MINUTES[,MINUTES...] TEXT\" | none\n"
        "                                 what its console is told before a scheduled or planned restart or stop\n"
        "  set ID before-start \"COMMAND LINE\" | none\n"
        "                                 run to its end before each start, in its folder, output to its log\n"
        "  set ID before-start-timeout SECONDS, before-start-must-pass on|off\n"
        "                                 how long it may run, and whether the server starts when it fails\n"
        "  set ID env NAME=VALUE | -NAME | NAME | none\n"
        "                                 its own environment from its next start (NAME forgets one)\n"
        "  set ID restart-on any|failure  failure: an exit 0 is an end that was wanted\n"
        "  set ID memory-limit MB | none  restarted above it at two polls in a row\n"
        "  set --global OPTION on|off     start-wanted, back-off, tray or login-start\n"
        "  set --global metrics HOST:PORT | off\n"
        "                                 serve metrics for Prometheus at http://HOST:PORT/metrics\n"
        "  set --global webhook discord|json|off\n"
        "                                 where alerts go; the URL is read from standard input or a prompt\n"
        "An ID that begins with \"-\" goes after \"--\": wardix stop -- --x,\n"
        "wardix set -- --x delay 5, wardix add -- --x PROGRAM.\n"
        "\n"
        "Options:\n"
        "  --data-folder DIR  the data folder, instead of the usual one\n"
        "  --headless         keep the servers without a window\n"
        "  -h, --help         this text\n"
        "  -v, --version      the version\n"
        "\n"
        "Exit status: 0 done, 1 refused, 2 usage error, 3 no Wardix runs on the data folder.\n");
}

}  // namespace wardix::control
