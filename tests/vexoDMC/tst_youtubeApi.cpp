// The YouTube API controller against a fake provider on loopback, its
// addresses taken from the client's settings: the channel list with the
// stored token, a token refresh when the list fails (five list requests and
// four refreshes at most when the provider keeps answering HTTP 400), the
// parameters percent-encoded, a provider that never answers ended by the
// request's bound and answered as a failed request.
#include "FakeYoutubeProvider.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoDMC/client/controllers/YoutubeApiController.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using FakeProvider = FakeYoutubeProvider;

class TestYoutubeApi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_provider.answers.isEmpty());
        VexoCore::SettingsSimple* settings = SpSingleton<VexoCore::SettingsSimple>::instance(
            m_dir.path() + "/client.conf", QSettings::IniFormat);
        settings->setValue("youtube/apiBaseUrl", m_provider.base() + "/youtube/v3");
        settings->setValue("youtube/oauthTokenBaseUrl", m_provider.base() + "/oauth2/v4");
        settings->setValue("youtube/apiClientId", "client id&1");
        settings->setValue("youtube/apiClientSecret", "s3cr+t/=");
    }

    void init() { m_provider.requests.clear(); }

    // The list answers: the title comes back; the token and part reach the
    // provider as sent, whatever characters they hold.
    void channelListReadsTheTitle()
    {
        m_provider.answers["/youtube/v3/channels"] = {
            200, R"({"items":[{"snippet":{"localized":{"title":"Yard cams"}}}]})", false};
        ClientController::YoutubeApiController api;
        const QJsonObject result = api.channelListRequest(
            {{"access_token", "ya29.a+b/c=&d"}, {"refresh_token", "r1"}, {"part", "snippet"}, {"_tag", 7}});
        QVERIFY(result.value("status").toBool());
        QCOMPARE(result.value("result")
                     .toObject()
                     .value("items")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("snippet")
                     .toObject()
                     .value("localized")
                     .toObject()
                     .value("title")
                     .toString(),
                 QString("Yard cams"));
        QCOMPARE(result.value("_tag").toInt(), 7);
        QCOMPARE(m_provider.requests.size(), 1);
        QCOMPARE(m_provider.requests[0].method, QByteArray("GET"));
        const QUrlQuery query(QUrl::fromEncoded("http://x" + m_provider.requests[0].target));
        QCOMPARE(query.queryItemValue("access_token", QUrl::FullyDecoded), QString("ya29.a+b/c=&d"));
        QCOMPARE(query.queryItemValue("part", QUrl::FullyDecoded), QString("snippet"));
        QCOMPARE(query.queryItemValue("mine"), QString("true"));
    }

    // A failing list refreshes the token with the controller's client (a
    // form body, encoded) and lists again with the new token.
    void failedListRefreshesTheToken()
    {
        m_provider.answers["/youtube/v3/channels"] = {401, R"({"error":{"code":401}})", false};
        m_provider.answers["/oauth2/v4/token"] = {200, R"({"access_token":"fresh token"})", false};
        ClientController::YoutubeApiController api;
        const QJsonObject result = api.channelListRequest(
            {{"access_token", "old"}, {"refresh_token", "r+1&"}, {"part", "snippet"}}, 2);
        QVERIFY(!result.value("status").toBool());
        QCOMPARE(m_provider.count("/oauth2/v4/token"), 1);
        const FakeProvider::Request& refresh = m_provider.requests[1];
        QCOMPARE(refresh.method, QByteArray("POST"));
        const QUrlQuery form(QString::fromUtf8(refresh.body));
        QCOMPARE(form.queryItemValue("client_id", QUrl::FullyDecoded), QString("client id&1"));
        QCOMPARE(form.queryItemValue("client_secret", QUrl::FullyDecoded), QString("s3cr+t/="));
        QCOMPARE(form.queryItemValue("refresh_token", QUrl::FullyDecoded), QString("r+1&"));
        QCOMPARE(form.queryItemValue("grant_type"), QString("refresh_token"));
        // The list after the refresh carries the new token.
        const QUrlQuery again(QUrl::fromEncoded("http://x" + m_provider.requests[2].target));
        QCOMPARE(again.queryItemValue("access_token", QUrl::FullyDecoded), QString("fresh token"));
    }

    // HTTP 400 from the token endpoint and the list: five list requests with
    // the stored token and four refresh attempts, then a failed result.
    void badRequestsEndAfterFiveListsAndFourRefreshes()
    {
        m_provider.answers["/youtube/v3/channels"] = {400, R"({"error":"bad"})", false};
        m_provider.answers["/oauth2/v4/token"] = {400, R"({"error":"invalid_grant"})", false};
        ClientController::YoutubeApiController api;
        const QJsonObject result =
            api.channelListRequest({{"access_token", "old"}, {"refresh_token", "r1"}, {"part", "snippet"}});
        QVERIFY(!result.value("status").toBool());
        QVERIFY(!result.value("errorMessage").toString().isEmpty());
        QCOMPARE(m_provider.count("/youtube/v3/channels"), 5);
        QCOMPARE(m_provider.count("/oauth2/v4/token"), 4);
    }

    // A provider that never answers: the request ends at its bound and
    // counts as failed.
    void silentProviderEndsAtTheBound()
    {
        m_provider.answers["/youtube/v3/channels"] = {200, "{}", true};
        ClientController::YoutubeApiController api;
        QCOMPARE(api.requestTimeoutMs(), 15000);
        api.setRequestTimeoutMs(300);
        QElapsedTimer clock;
        clock.start();
        const QJsonObject result = api.channelListSimpleRequest({{"access_token", "t"}, {"part", "snippet"}});
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(!result.value("status").toBool());
        QVERIFY(result.value("result").toObject().contains("code"));
        QCOMPARE(m_provider.requests.size(), 1);
    }

private:
    QTemporaryDir m_dir;
    FakeProvider m_provider;
};

QTEST_MAIN(TestYoutubeApi)
#include "tst_youtubeApi.moc"
