/*
 * Checks how command line arguments become a request and how requests and answers survive their
 * one-line JSON form. Invocation decides what the program is to be and separates its own options
 * from a command's arguments; ClientCommand turns such arguments into a Request; Request and
 * Answer are encoded and decoded again. All of it runs in memory, without a keeper, and the tests
 * share no state. Most are tables of cases, where a failure prints the arguments or the line it
 * came from.
 */
#include "control/command_client.h"
#include "control/invocation.h"
#include "control/request.h"

#include <gtest/gtest.h>

namespace {

using wardix::control::Answer;
using wardix::control::Invocation;
using wardix::control::Outcome;
using wardix::control::Request;

// Encodes a request and decodes it again, with values that careless quoting would spoil: spaces,
// quotes, a backslash, a line break and letters outside ASCII.
TEST(RequestTest, EveryFieldSurvivesTheLine)
{
    Request sent;
    sent.command = Request::Command::Add;
    // The last one is "caf\xe9" as read from a file in an 8-bit encoding.
    sent.ids = {QStringLiteral("a b"), QStringLiteral("ü\"\\"), QStringLiteral("caf") + QChar(0xDCE9)};
    // all and wait get opposite values, so that mixing up the two would show.
    sent.all = true;
    sent.wait = false;
    // JSON writes this line break as a backslash and an n, which keeps the encoded request on one
    // line.
    sent.id = QStringLiteral("srv\n1");
    sent.program = QStringLiteral("/opt/game server/run");
    sent.commandLine = QStringLiteral("-port 27015 'a b'");
    sent.setting = QStringLiteral("delay");
    sent.value = QStringLiteral("45");
    sent.inMinutes = 15;
    sent.line = QStringLiteral("say \"hi\" ü");
    const QByteArray line = sent.encode();
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1) << "a line break inside a field must not end the request";

    // The line break ends the request on the wire and isn't part of it, so decode gets the line
    // without it.
    const wardix::Result<Request> got = Request::decode(line.chopped(1));
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_EQ(got.value().command, sent.command);
    EXPECT_EQ(got.value().ids, sent.ids);
    EXPECT_EQ(got.value().all, sent.all);
    EXPECT_EQ(got.value().wait, sent.wait);
    EXPECT_EQ(got.value().id, sent.id);
    EXPECT_EQ(got.value().program, sent.program);
    EXPECT_EQ(got.value().commandLine, sent.commandLine);
    EXPECT_EQ(got.value().setting, sent.setting);
    EXPECT_EQ(got.value().value, sent.value);
    EXPECT_EQ(got.value().inMinutes, sent.inMinutes);
    EXPECT_EQ(got.value().line, sent.line);
}

// Each case must be refused, and with a message that lets the sender find the wrong field.
TEST(RequestTest, AnythingButARequestIsRefusedWithItsReason)
{
    struct Case {
        const char *line;
        const char *reason;
    };
    // The number cases differ in why they fail: "5" is a string, 1.5 has a fraction, and 1e30 is
    // whole but far beyond an integer's range. Text after a complete object makes the whole line
    // invalid.
    const Case cases[] = {
        {"", "not JSON"},
        {"status", "not JSON"},
        {"[\"status\"]", "not a JSON object"},
        {"{}", "unknown command \"\""},
        {"{\"command\":\"reboot\"}", "unknown command \"reboot\""},
        {"{\"command\":7}", "\"command\" must be a string"},
        {"{\"command\":\"stop\",\"ids\":\"srv1\"}", "\"ids\" must be an array of strings"},
        {"{\"command\":\"stop\",\"ids\":[1]}", "\"ids\" must be an array of strings"},
        {"{\"command\":\"stop\",\"wait\":\"no\"}", "\"wait\" must be true or false"},
        {"{\"command\":\"add\",\"id\":null}", "\"id\" must be a string"},
        {"{\"command\":\"restart\",\"inMinutes\":\"5\"}", "\"inMinutes\" must be a whole number"},
        {"{\"command\":\"restart\",\"inMinutes\":1.5}", "\"inMinutes\" must be a whole number"},
        {"{\"command\":\"stop\",\"inMinutes\":1e30}", "\"inMinutes\" must be a whole number"},
        {"{\"command\":\"status\"} trailing", "not JSON"},
    };
    for (const Case &c : cases) {
        const wardix::Result<Request> got = Request::decode(c.line);
        ASSERT_FALSE(got.ok()) << c.line;
        // The reason may stand anywhere in the message, so the words around it can change without
        // breaking the test.
        EXPECT_NE(got.message().find(c.reason), std::string::npos) << c.line << ": " << got.message();
    }
}

TEST(RequestTest, AnAnswerCarriesItsExitCodeMessageAndFields)
{
    const Answer sent{Outcome::Refused, QStringLiteral("No server has the ID \"x\"."),
                      {{QStringLiteral("path"), QStringLiteral("/d/logs/x.log")}}};
    const wardix::Result<Answer> got = Answer::decode(sent.encode().chopped(1));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value().outcome, Outcome::Refused);
    EXPECT_EQ(got.value().message, sent.message);
    EXPECT_EQ(got.value().fields, sent.fields);
    // An answer needs a known outcome: 9 is none, and the next line leaves "exit" out altogether.
    EXPECT_FALSE(Answer::decode("{\"exit\":9}").ok());
    EXPECT_FALSE(Answer::decode("{\"message\":\"\"}").ok());
}

// The first word that is no option makes the run a command; without one the options alone decide
// between window, keeper, help and version.
TEST(InvocationTest, TheArgumentsChooseWhatTheProgramIs)
{
    using Kind = Invocation::Kind;
    struct Case {
        QStringList arguments;
        Kind kind;
        QString dataFolder;
        QString command;
        QStringList commandArguments;
    };
    // The data folder is taken out wherever it stands before "--", and the rest keeps its order:
    // stop srv1 --data-folder /d --no-wait leaves srv1 --no-wait for the command. The "--" itself
    // is passed on, because the command's own parser needs it to tell IDs from options.
    const Case cases[] = {
        {{}, Kind::Window, {}, {}, {}},
        {{"--data-folder", "/srv/w"}, Kind::Window, "/srv/w", {}, {}},
        {{"--headless"}, Kind::Headless, {}, {}, {}},
        {{"--data-folder=/srv/w", "--headless"}, Kind::Headless, "/srv/w", {}, {}},
        {{"--help"}, Kind::Help, {}, {}, {}},
        {{"-v"}, Kind::Version, {}, {}, {}},
        {{"status", "--json"}, Kind::Command, {}, "status", {"--json"}},
        {{"stop", "srv1", "--data-folder", "/d", "--no-wait"}, Kind::Command, "/d", "stop", {"srv1", "--no-wait"}},
        // After "--" everything is the server's, even what looks like ours.
        {{"add", "x", "/bin/p", "--", "--data-folder", "-h"}, Kind::Command, {}, "add",
         {"x", "/bin/p", "--", "--data-folder", "-h"}},
        {{"--data-folder", "/d", "log", "srv1"}, Kind::Command, "/d", "log", {"srv1"}},
        {{"stop", "--", "--data-folder", "--x"}, Kind::Command, {}, "stop", {"--", "--data-folder", "--x"}},
    };
    for (const Case &c : cases) {
        const Invocation got = Invocation::parse(c.arguments);
        const std::string shown = c.arguments.join(u' ').toStdString();
        // The problem is printed too, since a case that wrongly ends as a usage error explains
        // itself there.
        EXPECT_EQ(got.kind, c.kind) << shown << ": " << got.problem.toStdString();
        EXPECT_EQ(got.dataFolder, c.dataFolder) << shown;
        EXPECT_EQ(got.command, c.command) << shown;
        EXPECT_EQ(got.arguments, c.commandArguments) << shown;
    }
}

// Here the whole message is compared, as it is what the user reads.
TEST(InvocationTest, WrongUsesAreSaidAndOptionsOfQtAreNotTaken)
{
    struct Case {
        QStringList arguments;
        const char *problem;
    };
    // Without a command an unknown option is an error, while after one it would be left for the
    // command to judge. In "-- -v" the dashes turn -v into a plain argument, so it is reported as
    // unexpected instead of printing the version. The lone surrogate 0xDCE9 has no UTF-8 form,
    // hence the refusal of that folder.
    const Case cases[] = {
        {{"servers.txt"}, "Unexpected argument 'servers.txt'."},
        {{"--"}, "Unexpected argument '--'."},
        {{"--", "-v"}, "Unexpected argument '-v'."},
        {{"--qmljsdebugger=port:1234"}, "Unknown option '--qmljsdebugger=port:1234'."},
        {{"-platform", "offscreen"}, "Unknown option '-platform'."},
        {{"--data-folder"}, "--data-folder needs a folder."},
        {{"--data-folder="}, "--data-folder needs a folder."},
        {{"--data-folder", QStringLiteral("/srv/caf") + QChar(0xDCE9)}, "--data-folder needs a folder whose path is UTF-8 text."},
        {{"--headless", "status"}, "--headless runs a keeper; it takes no command."},
    };
    for (const Case &c : cases) {
        const Invocation got = Invocation::parse(c.arguments);
        EXPECT_EQ(got.kind, Invocation::Kind::UsageError) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(got.problem, QLatin1String(c.problem)) << c.arguments.join(u' ').toStdString();
    }
}

// Options stand anywhere before "--"; after it every argument is an ID.
TEST(ClientCommandTest, AnIdThatLooksLikeAnOptionComesAfterTheDashes)
{
    using wardix::control::ClientCommand;
    struct Case {
        const char *name;
        QStringList arguments;
        QStringList ids;  // ids, or the one id; none for a wrong use
        bool flag;        // --json, --watch, --all, --no-wait, --follow or --global, as the command has it
    };
    // In these cases one dash is accepted in an ID even before "--", as in remove -x, but two
    // dashes are refused there. For status --json -- --json -x the first --json is the option, the
    // second an ID. In add, the second "--" begins the server's own arguments.
    const Case cases[] = {
        {"status", {"--json", "--", "--json", "-x"}, {"--json", "-x"}, true},
        {"status", {"a", "--json", "b"}, {"a", "b"}, true},
        {"status", {"--watch", "--", "--watch"}, {"--watch"}, true},
        {"events", {"--json"}, {""}, true},
        {"events", {"--x"}, {}, false},
        {"start", {"--", "--all"}, {"--all"}, false},
        {"restart", {"-x", "--", "--"}, {"-x", "--"}, false},
        {"stop", {"--no-wait", "--", "--x"}, {"--x"}, true},
        {"stop", {"--x", "--no-wait"}, {}, false},
        {"remove", {"--", "--x"}, {"--x"}, false},
        {"remove", {"-x"}, {"-x"}, false},
        {"log", {"--", "--follow"}, {"--follow"}, false},
        {"log", {"--x", "--follow"}, {}, false},
        {"log", {"--follow", "--", "--x"}, {"--x"}, true},
        {"set", {"--", "--x", "delay", "5"}, {"--x"}, false},
        {"set", {"--x", "delay", "5"}, {}, false},
        {"set", {"--global", "--", "tray", "on"}, {""}, true},
        {"add", {"--", "--x", "/bin/true", "--", "-a"}, {"--x"}, false},
        {"update", {"--", "--x", "/bin/true"}, {"--x"}, false},
    };
    for (const Case &c : cases) {
        const std::string shown = c.name + QString(u' ' + c.arguments.join(u' ')).toStdString();
        const wardix::Result<ClientCommand> got = ClientCommand::parse(QLatin1String(c.name), c.arguments, "/");
        // No expected IDs means a refusal, and its message must tell the user the way out, which
        // is to put the ID after "--".
        if (c.ids.isEmpty()) {
            EXPECT_FALSE(got.ok()) << shown;
            EXPECT_NE(got.message().find("goes after \"--\""), std::string::npos) << shown << ": " << got.message();
            continue;
        }
        ASSERT_TRUE(got.ok()) << shown << ": " << got.message();
        const ClientCommand &command = got.value();
        const Request &request = command.request;
        // Commands for one server fill id instead of ids. When neither is given, as for events or
        // set --global, this yields a list with one empty string, which is what those cases
        // expect.
        const QStringList ids = request.ids.isEmpty() ? QStringList{request.id} : request.ids;
        EXPECT_EQ(ids, c.ids) << shown;
        // Tells whether some option was taken, not which one. Its use is in the false cases: a
        // --follow after "--" must leave all of these unset.
        EXPECT_EQ(command.json || command.watch || request.all || !request.wait || command.follow || request.global, c.flag)
            << shown;
    }
}

// "--in MINUTES" plans a restart or stop; a wrong number is a usage error.
TEST(ClientCommandTest, AStopOrRestartIsPlannedInWholeMinutes)
{
    using wardix::control::ClientCommand;
    struct Case {
        const char *name;
        QStringList arguments;
        int inMinutes;  // -1: refused
        QStringList ids;
    };
    // The limits 1 and 1440, a day, are included. A request without a plan carries 0, so a typed 0
    // is refused rather than taken as "now". After "--" the words --in and 5 are two IDs, and "--"
    // is no value for --in. start can't be planned at all.
    const Case cases[] = {
        {"restart", {"srv1", "--in", "10"}, 10, {"srv1"}},
        {"stop", {"--in", "1440", "a", "b", "--no-wait"}, 1440, {"a", "b"}},
        {"stop", {"srv1"}, 0, {"srv1"}},
        {"restart", {"--", "--in", "5"}, 0, {"--in", "5"}},
        {"restart", {"srv1", "--in", "0"}, -1, {}},
        {"restart", {"srv1", "--in", "1441"}, -1, {}},
        {"stop", {"srv1", "--in", "soon"}, -1, {}},
        {"stop", {"srv1", "--in"}, -1, {}},
        {"stop", {"srv1", "--in", "--", "5"}, -1, {}},
        {"start", {"srv1", "--in", "5"}, -1, {}},
    };
    for (const Case &c : cases) {
        const std::string shown = c.name + QString(u' ' + c.arguments.join(u' ')).toStdString();
        const wardix::Result<ClientCommand> got = ClientCommand::parse(QLatin1String(c.name), c.arguments, "/");
        // The loop checks just that these are refused; the wording is compared once, after it.
        if (c.inMinutes < 0) {
            EXPECT_FALSE(got.ok()) << shown;
            continue;
        }
        ASSERT_TRUE(got.ok()) << shown << ": " << got.message();
        EXPECT_EQ(got.value().request.inMinutes, c.inMinutes) << shown;
        EXPECT_EQ(got.value().request.ids, c.ids) << shown;
    }
    const wardix::Result<ClientCommand> wrong = ClientCommand::parse("restart", {"srv1", "--in", "0"}, "/");
    EXPECT_EQ(wrong.message(), "--in takes whole minutes from 1 to 1440, as in \"restart srv1 --in 10\".");
}

}  // namespace
