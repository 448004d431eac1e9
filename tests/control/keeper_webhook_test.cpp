/*
 * Drives a headless keeper against two local HTTPS receivers and follows a webhook URL from
 * standard input to the alerts sent, the messages printed and the files written. The steps are one
 * sequence and build on each other: the server crashy, added for the silent receiver, is started
 * again later to provoke the refused alert. Command output is collected in a list on the way, and
 * the last part searches it and the home folder for the token in the URL.
 */
#include "support/fake_server_record.h"
#include "support/files_holding.h"
#include "support/headless_wardix.h"
#include "support/https_receiver.h"
#include "support/process_probe.h"

#include "supervision/webhook_sender.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

#include <chrono>

namespace {

using wardix::supervision::WebhookSender;
using wardix::test::CommandRun;
using wardix::test::HeadlessWardix;
using wardix::test::HttpsReceiver;
using wardix::test::shown;
using wardix::test::waitUntil;
using namespace std::chrono_literals;

const QString FakeServer = QStringLiteral(FAKE_SERVER_PATH);
// The searches at the end look for this text alone, so a message that names just the host passes
// and one that quotes the URL's path fails.
const QString Token = QStringLiteral("s3cr3t-webhook-token");

// Takes the mode of the path itself, not of a link's target. A failed lstat gives 0, which can't
// equal the 0600 expected below, so a missing file fails the check too.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// The keeper without a window: its webhook set from standard input and never
// shown, a receiver that never answers holds up nothing, and a keeper that
// starts and finds a wanted server down says so.
TEST(KeeperWebhookTest, TheUrlIsReadNeverShownAndASilentReceiverHoldsUpNothing)
{
    HttpsReceiver silent(QList<HttpsReceiver::Answer>{{0, {}}});
    // Answers are used in order of arrival: the alert about steady gets 204, the later one about
    // crashy 404.
    HttpsReceiver answering(QList<HttpsReceiver::Answer>{{204, {}}, {404, {}}});
    ASSERT_TRUE(silent.start() && answering.start());
    // One file that trusts both test certificates.
    QTemporaryDir trust;
    QFile bundle(trust.filePath("ca.pem"));
    ASSERT_TRUE(bundle.open(QIODevice::WriteOnly));
    for (const QString &path : {silent.caFile(), answering.caFile()}) {
        QFile ca(path);
        ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
        bundle.write(ca.readAll());
    }
    // Closing writes out what is still buffered; the keeper must find both certificates in the
    // file.
    bundle.close();
    HeadlessWardix wardix;
    // The parent of the data folder, so that the search at the end also covers the settings and
    // the error file.
    const QString home = QFileInfo(wardix.dataFolder()).path();
    wardix.setErrorFile(home + "/keeper.err");
    // Set before the start, because a process gets its environment when it is started.
    wardix.setEnvironmentValue(WebhookSender::CaFileVariable, bundle.fileName());
    ASSERT_TRUE(wardix.start());
    const QString silentUrl = silent.url("/hook/" + Token);

    std::vector<CommandRun> runs;
    // Returns a copy, as the deduced return type drops the reference; a reference into the vector
    // would dangle once it grows.
    const auto keep = [&runs](const CommandRun &got) { return runs.emplace_back(got); };
    // Refused runs are kept as well: an error that repeated its argument would show the token.
    CommandRun got = keep(wardix.run({"set", "--global", "webhook", "json", silentUrl}));
    EXPECT_EQ(got.exitCode, 2) << shown(got);
    EXPECT_TRUE(got.err.contains("and no URL: any user of this machine can read a command line")) << shown(got);
    EXPECT_EQ(keep(wardix.run({"set", "--global", "webhook", silentUrl})).exitCode, 2);
    got = keep(wardix.runWithInput({"set", "--global", "webhook", "json"}, "http://example.com/hook/" + Token.toUtf8() + "\n"));
    EXPECT_EQ(got.exitCode, 2) << shown(got);
    EXPECT_EQ(got.err, "The webhook's URL must begin with https://: plain http:// is allowed only to a receiver on this "
                       "machine (localhost, 127.0.0.1 or ::1).\n");
    got = keep(wardix.runWithInput({"set", "--global", "webhook", "json"}, silentUrl.toUtf8() + "\n"));
    ASSERT_EQ(got.exitCode, 0) << shown(got);
    EXPECT_EQ(got.out, "Wardix tells of its servers to the json webhook at 127.0.0.1.\n");

    // The receiver takes the alert and never answers: the keeper goes on
    // answering commands and restarting the server meanwhile.
    ASSERT_EQ(wardix.run({"add", "crashy", FakeServer, "--", "--exit", "3"}).exitCode, 0);
    ASSERT_EQ(wardix.run({"set", "crashy", "delay", "1"}).exitCode, 0);
    ASSERT_EQ(wardix.run({"start", "crashy"}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return silent.count() == 1; }, 10s));
    EXPECT_EQ(QJsonDocument::fromJson(silent.received()[0].body)["id"].toString(), "crashy");
    EXPECT_TRUE(waitUntil([&] { return wardix.status()["crashy"].toObject()["restarts"].toInt() >= 2; }, 10s))
        << "the keeper waited for the receiver";
    // Two restarts mean that the server has ended at least twice by now, yet one request has
    // arrived.
    EXPECT_EQ(silent.count(), 1) << "the next end was sent within the quiet time";
    keep(wardix.run({"status"}));
    keep(wardix.run({"status", "--json"}));
    // Were crashy still running, its next end could reach the second receiver and use up the 204
    // meant for steady.
    ASSERT_EQ(wardix.run({"stop", "crashy"}).exitCode, 0);

    // A server wanted running that is down when the keeper starts is told of.
    got = keep(wardix.runWithInput({"set", "--global", "webhook", "json"}, answering.url("/hook/" + Token).toUtf8() + "\n"));
    ASSERT_EQ(got.exitCode, 0) << shown(got);
    ASSERT_EQ(wardix.run({"add", "steady", FakeServer}).exitCode, 0);
    ASSERT_EQ(wardix.run({"start", "steady"}).exitCode, 0);
    // Read while the keeper still runs, since the status comes from it.
    const int pid = wardix.status()["steady"].toObject()["pid"].toInt();
    ASSERT_GT(pid, 0);
    // The keeper goes first, so that none is there to see the server end and the next one finds it
    // down at its start.
    wardix.kill();
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !wardix::test::runningNotZombie(pid); }, 10s));
    ASSERT_TRUE(wardix.start());
    ASSERT_TRUE(waitUntil([&] { return answering.count() == 1; }, 10s));
    const QJsonObject down = QJsonDocument::fromJson(answering.received()[0].body).object();
    EXPECT_EQ(down["event"].toString(), "wanted-down");
    EXPECT_EQ(down["ids"].toVariant().toStringList(), QStringList{"steady"});
    EXPECT_EQ(down["summary"].toString(), "Wardix started and found server \"steady\" down");
    EXPECT_EQ(down["detail"].toString(), "They stay down: the option start-wanted is off.");
    // This alert lists its servers in "ids"; the one about a single server's end carried "id".
    EXPECT_FALSE(down.contains("id"));

    // An alert the receiver refuses is dropped, and said on standard error.
    ASSERT_EQ(wardix.run({"start", "crashy"}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return answering.count() == 2; }, 10s));
    EXPECT_TRUE(waitUntil(
        [&] {
            // Opened anew at each try, to read what the keeper has added since.
            QFile errors(home + "/keeper.err");
            return errors.open(QIODevice::ReadOnly)
                   && QString::fromUtf8(errors.readAll())
                          .contains("\nAn alert for the json webhook at 127.0.0.1 was dropped: it answered 404.\n");
        },
        10s))
        << "the drop was not said";
    ASSERT_EQ(wardix.run({"stop", "crashy"}).exitCode, 0);

    // Nowhere but in its own file, which only the user can read.
    const QString store = wardix.dataFolder() + "/secrets/webhook.url";
    // The mask takes off the file type bits: 0100600 becomes 0600.
    EXPECT_EQ(modeOf(store) & 07777, 0600u);
    for (const CommandRun &each : runs) {
        EXPECT_FALSE(each.outBytes.contains(Token.toUtf8()) || each.errBytes.contains(Token.toUtf8())) << shown(each);
    }
    const std::map<QString, bool> files = wardix::test::filesHolding(home, Token.toUtf8());
    // Fails both ways: when another file holds the token, and when the store doesn't.
    for (const auto &[path, holds] : files)
        EXPECT_EQ(holds, path == store) << path.toStdString();
    // A search that skipped these files would prove nothing about them, so they must be among
    // those read.
    EXPECT_TRUE(files.count(store) && files.count(wardix.settingsFile()) && files.count(home + "/keeper.err"))
        << "the files were not read";

    got = wardix.run({"set", "--global", "webhook", "off"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    EXPECT_EQ(got.out, "No webhook is set: Wardix tells of its servers on the desktop only.\n");
    // Checked last, as turning the webhook off deletes the file that the search had to find.
    EXPECT_FALSE(QFileInfo::exists(store));
    wardix.run({"stop", "--all"});
}

}  // namespace
