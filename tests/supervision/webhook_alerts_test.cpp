#include "support/https_receiver.h"
#include "support/supervision_fixture.h"

#include "supervision/webhook_message.h"
#include "supervision/webhook_sender.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

using namespace std::chrono_literals;
using wardix::catalogue::KeeperOptions;
using wardix::supervision::WebhookSender;
using wardix::test::HttpsReceiver;
using wardix::test::waitProcessingEvents;

class WebhookAlertsTest : public wardix::test::SupervisionFixture {
protected:
    void SetUp() override
    {
        SupervisionFixture::SetUp();
        ASSERT_TRUE(receiver.start());
        qputenv(WebhookSender::CaFileVariable, receiver.caFile().toLocal8Bit());
    }
    void TearDown() override
    {
        qunsetenv(WebhookSender::CaFileVariable);
        SupervisionFixture::TearDown();
    }

    // The bodies received, once there are count; then no more may come.
    QList<QByteArray> bodiesOnceThereAre(int count)
    {
        waitProcessingEvents([&] { return receiver.count() >= count; });
        waitProcessingEvents([] { return false; }, 300ms);
        QList<QByteArray> bodies;
        for (const HttpsReceiver::Received &request : receiver.received())
            bodies << request.body;
        return bodies;
    }
    void setWebhook(KeeperOptions::WebhookKind kind)
    {
        ASSERT_TRUE(progMon->keeper().webhook().set(kind, receiver.url(QStringLiteral("/hook/secret"))).ok());
    }

    HttpsReceiver receiver{{{204, {}}, {204, {}}, {204, {}}, {204, {}}, {404, {}}}};
};

QJsonObject objectOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// The webhook hears of ends as the desktop does: the first at once, those
// within the quiet time counted and told when it is over, a crash loop at
// once with the ends that waited; in JSON or as a Discord message.
TEST_F(WebhookAlertsTest, EndsAreToldAtTheDesktopsPaceInEitherKind)
{
    registerServer("crashy", "--exit 3");
    registerServer("other", "--exit 4");
    storeRestartOptions("crashy", "1");
    openWith("crashy\r\nother\r\n");
    setWebhook(KeeperOptions::WebhookKind::Json);

    launch(1);
    seeEnd(1);
    QList<QByteArray> bodies = bodiesOnceThereAre(1);
    ASSERT_EQ(bodies.size(), 1);
    QJsonObject json = objectOf(bodies[0]);
    EXPECT_EQ(json["event"].toString(), "ended");
    EXPECT_EQ(json["id"].toString(), "crashy");
    EXPECT_EQ(json["summary"].toString(), "Server \"crashy\" ended");
    EXPECT_TRUE(json["detail"].toString().startsWith("exit 3 at ")) << bodies[0].toStdString();
    EXPECT_EQ(json["count"].toInt(), 1);
    EXPECT_EQ(json["host"].toString(), QSysInfo::machineHostName());
    const QRegularExpression utc("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$");
    EXPECT_TRUE(utc.match(json["time"].toString()).hasMatch()) << bodies[0].toStdString();
    EXPECT_EQ(json["since"].toString(), json["time"].toString());
    EXPECT_EQ(json.keys(), QStringList({"count", "detail", "event", "host", "id", "since", "summary", "time"}));

    // Three more within the quiet time wait; the fifth is a crash loop, told at once.
    for (int end = 2; end <= 4; ++end) {
        restart(1);
        seeEnd(1);
    }
    EXPECT_EQ(bodiesOnceThereAre(1).size(), 1) << "an end was told within the quiet time";
    restart(1);
    seeEnd(1);
    ASSERT_TRUE(server(1).inCrashLoop());
    bodies = bodiesOnceThereAre(2);
    ASSERT_EQ(bodies.size(), 2);
    json = objectOf(bodies[1]);
    EXPECT_EQ(json["event"].toString(), "crash-loop");
    EXPECT_EQ(json["summary"].toString(), "Server \"crashy\" is in a crash loop");
    EXPECT_EQ(json["count"].toInt(), 4);
    EXPECT_TRUE(json["detail"].toString().startsWith("crash loop: 5 ends in ")) << bodies[1].toStdString();
    EXPECT_LT(json["since"].toString(), json["time"].toString());
    // An end in the loop waits for the quiet time again.
    restart(1);
    seeEnd(1);

    setWebhook(KeeperOptions::WebhookKind::Discord);
    launch(2);
    seeEnd(2);
    progMon->supervisor().stopAll();
    bodies = bodiesOnceThereAre(3);
    ASSERT_EQ(bodies.size(), 3);
    const QJsonObject discord = objectOf(bodies[2]);
    EXPECT_EQ(discord.keys(), QStringList({"allowed_mentions", "content"}));
    EXPECT_EQ(discord["allowed_mentions"].toObject()["parse"].toArray(), QJsonArray()) << "an ID could call people";
    const QStringList lines = discord["content"].toString().split('\n');
    ASSERT_EQ(lines.size(), 3) << bodies[2].toStdString();
    EXPECT_EQ(lines[0], "**Server \"other\" ended**");
    EXPECT_TRUE(lines[1].startsWith("exit 4 at ")) << bodies[2].toStdString();
    EXPECT_TRUE(QRegularExpression("^Wardix on .+, <t:\\d+:f>$").match(lines[2]).hasMatch()) << bodies[2].toStdString();

    // The quiet time over, the end that waited is told.
    clock.advance(9min);
    progMon->keeper().alerts().pacing().tellDue();
    EXPECT_EQ(bodiesOnceThereAre(3).size(), 3) << "told before its quiet time was over";
    clock.advance(1min);
    progMon->keeper().alerts().pacing().tellDue();
    bodies = bodiesOnceThereAre(4);
    ASSERT_EQ(bodies.size(), 4);
    EXPECT_TRUE(objectOf(bodies[3])["content"].toString().startsWith("**Server \"crashy\" ended**\n")) << bodies[3].toStdString();

    // Nothing new is not told again; without a webhook nothing is sent.
    clock.advance(11min);
    progMon->keeper().alerts().pacing().tellDue();
    ASSERT_TRUE(progMon->keeper().webhook().remove().ok());
    launch(2);
    seeEnd(2);
    progMon->supervisor().stopAll();
    EXPECT_EQ(bodiesOnceThereAre(4).size(), 4);
}

// An alert the receiver refuses is dropped, and the About tab says so,
// without the URL.
TEST_F(WebhookAlertsTest, ADroppedAlertIsSaidInTheAboutTab)
{
    registerServer("crashy", "--exit 3");
    openWith("crashy\r\n");
    setWebhook(KeeperOptions::WebhookKind::Json);
    auto *about = progMon->findChild<QPlainTextEdit *>(QStringLiteral("Text1"));
    ASSERT_NE(about, nullptr);
    EXPECT_FALSE(about->toPlainText().contains("*WEBHOOK*"));
    // The first four answers are 204: past them.
    for (int request = 1; request <= 4; ++request)
        progMon->keeper().alerts().keeperStarted({"crashy"}, QStringLiteral("Wardix started them."));
    ASSERT_EQ(bodiesOnceThereAre(4).size(), 4);
    launch(1);
    seeEnd(1);
    EXPECT_TRUE(waitProcessingEvents([&] {
        return about->toPlainText().contains("\n*WEBHOOK*\n---------\n");
    })) << about->toPlainText().toStdString();
    EXPECT_TRUE(about->toPlainText().endsWith(": An alert for the json webhook at 127.0.0.1 was dropped: it answered 404."))
        << about->toPlainText().toStdString();
    EXPECT_FALSE(about->toPlainText().contains("secret"));
}

// An ID may hold any character: a Discord message shows it as it is, never
// as markup or a masked link; JSON carries it unchanged.
TEST(WebhookMessageTest, AnIdIsShownAsItIs)
{
    wardix::supervision::Alert alert;
    alert.id = QStringLiteral("*[x](https://evil.invalid)* <t:0> @everyone");
    alert.detail = QStringLiteral("exit 3 at 14:02");
    const QString content = objectOf(wardix::supervision::webhookBody(KeeperOptions::WebhookKind::Discord, alert, "box"))
                                ["content"].toString();
    EXPECT_TRUE(content.startsWith(R"(**Server "\*\[x\](https://evil.invalid)\* \<t:0\> @everyone" ended**)"))
        << content.toStdString();
    EXPECT_TRUE(content.contains("\nexit 3 at 14:02\n")) << content.toStdString();
    EXPECT_EQ(objectOf(wardix::supervision::webhookBody(KeeperOptions::WebhookKind::Json, alert, "box"))["id"].toString(),
              alert.id);
}

}  // namespace
