// The YouTube settings page and its sign-in against the real media server
// and a fake OAuth and YouTube provider on loopback (its addresses and the
// sign-in client taken from the client's settings), driven by real pointer
// and key events through the X server. The sign-in window shows the
// provider's page in the embedded web view; its allow button leads to the
// loopback redirect address, whose navigation the page stops (nothing there
// is ever asked) to exchange the code for the tokens; the tokens land in the
// owner's row and the channel's name is read with them. A refused exchange
// shows the error and stores nothing; an unlink clears the tokens and the
// name. Each control of the page writes its column; no token or stream key
// is shown in clear.
#include "DisplayServer.h"
#include "FakeYoutubeProvider.h"
#include "FreePort.h"
#include "QuickItems.h"
#include "Screenshots.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "WireTestClient.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>
#include <QtWebEngine>
#include <memory>

using VexoCore::DTO;

namespace
{
const char* const AccessToken = "ya29.Tok+en/&1";
const char* const RefreshToken = "1//Refr=sh&2";
const char* const StreamKey = "k3y-Secret-77";
// The fake's authorisation page: one button over the whole page, which asks
// the fake to approve; the approval answers with the redirect.
const QByteArray AuthPage = "<html><head><title>Sign in</title></head><body style='margin:0'>"
                            "<form action='/approve' method='get' style='margin:0'>"
                            "<button id='allow' type='submit' style='position:fixed;left:0;top:0;width:100%;"
                            "height:100%;font-size:40px;background:#3c3'>Allow</button></form></body></html>";
} // namespace

class TestYoutubeSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!DisplayServer::available())
            QSKIP("needs the X test display");
        QVERIFY(m_server.valid());
        QVERIFY(m_redirectListener.listen(QHostAddress::LocalHost, 0));
        m_redirectUri = QString("http://127.0.0.1:%1/oauth/done").arg(m_redirectListener.serverPort());
        m_port = freeTcpPort();
        m_server.writeSettings({{"p2pServer/port", freeTcpPort()}});
        QVERIFY(m_server.startQuietOn(m_port));

        // One camera of the user's own, off (no pipeline), to stream.
        QVERIFY(m_wire.signIn(m_port, "admin"));
        int ipCamera = 0;
        for (const QJsonValue& row : m_wire.ask("deviceType_trGetList", DTO()).value("entries").toArray())
            if (row.toObject().value("code").toVariant().toInt() == 2)
                ipCamera = row.toObject().value("id").toVariant().toInt();
        QVERIFY(ipCamera > 0);
        const DTO created =
            m_wire.ask("device_trCreate", DTO{{"values", QJsonObject{{"deviceName", "gate"},
                                                                     {"rstIdDeviceType", ipCamera},
                                                                     {"source", "rtsp://127.0.0.1:9/gate"},
                                                                     {"tileIndex", 0},
                                                                     {"enabled", false}}}});
        QVERIFY(created.value("RES").toBool());
        m_gate = created.value("entry").toObject().value("id").toVariant().toLongLong();

        const QString fake = m_provider.base();
        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port},
                                                 {"youtube/signInAuthBaseUrl", fake},
                                                 {"youtube/signInRedirectUri", m_redirectUri},
                                                 {"youtube/signInClientId", "sign in&client 1"},
                                                 {"youtube/signInClientSecret", "s3c+ret/=9"},
                                                 {"youtube/apiBaseUrl", fake + "/youtube/v3"},
                                                 {"youtube/oauthTokenBaseUrl", fake + "/oauth2/v4"}}));
        QQuickItem* connect = ShellFixture::item(m_client.login, "connectButton");
        QTRY_VERIFY_WITH_TIMEOUT(connect && connect->isEnabled(), 10000);
        QVERIFY(DisplayServer::waitShown(m_client.login));
        QVERIFY(DisplayServer::click(connect));
        QTRY_VERIFY_WITH_TIMEOUT(m_client.main->isVisible(), 20000);
        QVERIFY(DisplayServer::waitShown(m_client.main, 10000));

        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "youtubeSuite");
        db.setDatabaseName(m_server.path("var/lib/vexoDMS/main.db"));
        QVERIFY(db.open());

        QVERIFY(DisplayServer::click(ShellFixture::item(m_client.main, "tabSettings")));
        QTRY_VERIFY_WITH_TIMEOUT(item("pageSettings") && item("pageSettings")->isVisible(), 5000);
        QVERIFY(DisplayServer::click(item("settingsYoutubeButton")));
        QTRY_VERIFY_WITH_TIMEOUT(item("settingsYoutube") && item("settingsYoutube")->isVisible(), 5000);
        // The page is ready once the device list and the row are in; it asks
        // for the row when it next becomes visible.
        QTRY_VERIFY_WITH_TIMEOUT(item("settingsYoutube")->property("ready").toBool(), 10000);
        showPage();
    }

    void cleanupTestCase()
    {
        m_client.stop();
        QSqlDatabase::database("youtubeSuite").close();
        QSqlDatabase::removeDatabase("youtubeSuite");
    }

    // The token endpoint refuses the code: the error names the HTTP
    // status, the sign-in window closes and the row keeps no token.
    void refusedExchangeShowsTheStatusAndStoresNothing()
    {
        answerSignIn(400);
        QQuickWindow* signIn = openSignIn();
        QVERIFY(signIn);
        QVERIFY(allow(signIn));
        QQuickWindow* alert = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((alert = DisplayServer::shownWindow("youtubeTokenErrorDialog")) != nullptr,
                                 10000);
        QCOMPARE(ShellFixture::text(alert, "text"),
                 QString("Failed to get youtube token! HTTP status is '400'"));
        grabAndSave(alert, "youtube-token-error");
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("youtubeSignIn"), 5000);
        QMetaObject::invokeMethod(alert, "close");
        QCOMPARE(m_provider.count("/o/oauth2/token"), 1);
        // Nothing was stored: the answer of a request the page sends after
        // the refusal comes, and the row still has no token.
        QQuickItem* form = item("youtubeEssentialsForm");
        QObject* controller = form->property("controller").value<QObject*>();
        QVERIFY(controller);
        QSignalSpy infos(controller, SIGNAL(saInfo(QJsonObject)));
        QVERIFY(QMetaObject::invokeMethod(form, "initialRequest"));
        QTRY_VERIFY_WITH_TIMEOUT(!infos.isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 30000);
        QCOMPARE(row("access_token"), QString());
        QCOMPARE(row("refresh_token"), QString());
        QCOMPARE(m_provider.count("/youtube/v3/channels"), 0);
    }

    // The sign-in: the provider's page asks with the configured client and
    // redirect (encoded); the allow button's redirect is stopped in the page
    // and its code exchanged; the tokens reach the row, the channel's name is
    // read with them and shown and stored.
    void signInStoresTheTokensAndReadsTheChannel()
    {
        answerSignIn(200);
        m_provider.requests.clear();
        QQuickWindow* signIn = openSignIn();
        QVERIFY(signIn);
        QCOMPARE(signIn->size(), QSize(480, 600));
        QCOMPARE(signIn->modality(), Qt::ApplicationModal);
        QCOMPARE(signIn->title(), QString("YouTube sign in"));

        const QUrlQuery asked(QUrl::fromEncoded("http://x" + m_provider.last("/o/oauth2/auth").target));
        QCOMPARE(asked.queryItemValue("client_id", QUrl::FullyDecoded), QString("sign in&client 1"));
        QCOMPARE(asked.queryItemValue("redirect_uri", QUrl::FullyDecoded), m_redirectUri);
        QCOMPARE(asked.queryItemValue("response_type"), QString("code"));
        QCOMPARE(asked.queryItemValue("access_type"), QString("offline"));
        const QStringList scopes = asked.queryItemValue("scope", QUrl::FullyDecoded).split(' ');
        QCOMPARE(scopes.size(), 2);
        QVERIFY(scopes[0].endsWith("/auth/youtube.upload"));
        QVERIFY(scopes[1].endsWith("/auth/youtube.readonly"));

        const QImage page = DisplayServer::grabScreen(signIn);
        page.save(screenshotPath("youtube-sign-in"));
        // The provider's page is on the screen: its green button fills the view.
        QQuickItem* view = ShellFixture::item(signIn, "youtubeSignInView");
        const QPoint middle = view->mapToScene(QPointF(view->width() / 2, view->height() / 2)).toPoint();
        const QColor shown = page.pixelColor(middle.x(), middle.y() + 60);
        QVERIFY2(shown.green() > 150 && shown.red() < 120, qPrintable(shown.name()));

        QVERIFY(allow(signIn));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("youtubeSignIn"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(row("access_token"), QString(AccessToken), 10000);
        QCOMPARE(row("refresh_token"), QString(RefreshToken));

        const FakeYoutubeProvider::Request exchange = m_provider.last("/o/oauth2/token");
        QCOMPARE(exchange.method, QByteArray("POST"));
        const QUrlQuery form(QString::fromUtf8(exchange.body));
        QCOMPARE(form.queryItemValue("code", QUrl::FullyDecoded), QString("4/0Ab+c d&e"));
        QCOMPARE(form.queryItemValue("client_id", QUrl::FullyDecoded), QString("sign in&client 1"));
        QCOMPARE(form.queryItemValue("client_secret", QUrl::FullyDecoded), QString("s3c+ret/=9"));
        QCOMPARE(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), m_redirectUri);
        QCOMPARE(form.queryItemValue("grant_type"), QString("authorization_code"));
        // The redirect address itself was never asked: a connection made now
        // is the first that the listener has waiting.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_redirectListener.serverPort());
        QVERIFY(probe.waitForConnected(30000));
        QTRY_VERIFY_WITH_TIMEOUT(m_redirectListener.hasPendingConnections(), 30000);
        std::unique_ptr<QTcpSocket> first(m_redirectListener.nextPendingConnection());
        QCOMPARE(first->peerPort(), probe.localPort());

        QTRY_COMPARE_WITH_TIMEOUT(row("channelName"), QString("Yard cams"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(item("youtubeChannelText")->property("text").toString(),
                                  QString("Yard cams"), 5000);
        const QUrlQuery listed(
            QUrl::fromEncoded("http://x" + m_provider.last("/youtube/v3/channels").target));
        QCOMPARE(listed.queryItemValue("access_token", QUrl::FullyDecoded), QString(AccessToken));
        QTRY_VERIFY_WITH_TIMEOUT(item("youtubeUnlinkButton")->isEnabled(), 5000);
        QVERIFY(!shownAnywhere(AccessToken));
        QVERIFY(!shownAnywhere(RefreshToken));
        grabAndSave(m_client.main, "youtube-linked");
    }

    // A channel list that keeps failing: the API error and nothing stored.
    void failedChannelListShowsTheApiError()
    {
        m_provider.answers["/youtube/v3/channels"] = {401, R"({"error":{"code":401}})"};
        m_provider.answers["/oauth2/v4/token"] = {400, R"({"error":"invalid_grant"})"};
        answerSignIn(200);
        QQuickWindow* signIn = openSignIn();
        QVERIFY(signIn);
        QVERIFY(allow(signIn));
        QQuickWindow* alert = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((alert = DisplayServer::shownWindow("youtubeApiErrorDialog")) != nullptr,
                                 20000);
        QCOMPARE(ShellFixture::text(alert, "explanation"), QString("Failed to obtain channel name"));
        QVERIFY(!ShellFixture::text(alert, "text").isEmpty());
        QMetaObject::invokeMethod(alert, "close");
        QCOMPARE(row("channelName"), QString("Yard cams"));
        answerChannel();
    }

    // Unlink: the tokens go, the name becomes "Undefined channel", and the
    // button turns off.
    void unlinkClearsTheTokensAndTheName()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 5000);
        QVERIFY(DisplayServer::click(item("youtubeUnlinkButton")));
        QTRY_COMPARE_WITH_TIMEOUT(row("access_token"), QString(), 10000);
        QCOMPARE(row("refresh_token"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(row("channelName"), QString("Undefined channel"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(item("youtubeChannelText")->property("text").toString(),
                                  QString("Undefined channel"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!item("youtubeUnlinkButton")->isEnabled(), 5000);
        grabAndSave(m_client.main, "youtube-unlinked");
    }

    // Each control writes its own column of the row.
    void controlsWriteTheRow()
    {
        showPage();
        // The two boxes, each on and off again.
        struct Box
        {
            const char* box;
            const char* column;
        };
        for (const Box& b :
             {Box{"youtubeUploadBox", "isUploadEvents"}, Box{"youtubeStreamBox", "isStreamDeviceOnYoutube"}})
            for (int round = 0; round < 2; ++round)
            {
                QVERIFY2(QTest::qWaitFor([&] { return !busy(); }, 5000), b.box);
                const bool was = item(b.box)->property("checked").toBool();
                QCOMPARE(row(b.column), QString(was ? "1" : "0"));
                QQuickItem* box = item(b.box)->property("titleCheckBox").value<QQuickItem*>();
                QVERIFY(DisplayServer::click(box));
                QTRY_COMPARE_WITH_TIMEOUT(row(b.column), QString(was ? "0" : "1"), 5000);
            }
        // Both boxes on for the rest.
        for (const char* name : {"youtubeUploadBox", "youtubeStreamBox"})
        {
            QTRY_VERIFY_WITH_TIMEOUT(!busy(), 5000);
            QVERIFY(DisplayServer::click(item(name)->property("titleCheckBox").value<QQuickItem*>()));
            QTRY_VERIFY_WITH_TIMEOUT(item(name)->property("checked").toBool(), 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(row("isStreamDeviceOnYoutube"), QString("1"), 5000);

        // The privacy list sends the chosen type's code.
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 5000);
        QVERIFY(choose("youtubePrivacyBox", "Private"));
        QTRY_COMPARE_WITH_TIMEOUT(row("privacyType"), QString("3"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 5000);
        QVERIFY(choose("youtubePrivacyBox", "Public"));
        QTRY_COMPARE_WITH_TIMEOUT(row("privacyType"), QString("2"), 5000);

        // Server URL and stream key, sent when their editing ends. The press
        // in the key field ends the address field's editing once more,
        // without a change: that sends nothing (each send makes the form
        // busy, and the key's own send comes after it).
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 5000);
        QSignalSpy sends(item("youtubeEssentialsForm"), SIGNAL(startBusy()));
        QVERIFY(replaceText("youtubeServerUrlField", "rtmp://127.0.0.1/live2"));
        QTRY_COMPARE_WITH_TIMEOUT(row("serverURL"), QString("rtmp://127.0.0.1/live2"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 5000);
        QCOMPARE(sends.count(), 1);
        QVERIFY(replaceText("youtubeStreamKeyField", StreamKey));
        QTRY_COMPARE_WITH_TIMEOUT(row("streamKey"), QString(StreamKey), 5000);
        QCOMPARE(sends.count(), 2);
        QCOMPARE(edit("youtubeStreamKeyField")->property("text").toString(), QString(StreamKey));
        QVERIFY(!edit("youtubeStreamKeyField")->property("displayText").toString().contains("Secret"));
        QVERIFY(!shownAnywhere(StreamKey));
        grabAndSave(m_client.main, "youtube-stream");

        // The camera from the device table in its selection state.
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 5000);
        QVERIFY(DisplayServer::click(item("youtubeSelectDeviceButton")));
        QQuickWindow* devices = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((devices = DisplayServer::shownWindow("deviceTable")) != nullptr, 10000);
        QCOMPARE(devices->size(), QSize(800, 600));
        QCOMPARE(devices->title(), QString("Devices"));
        QQuickItem* view = ShellFixture::item(devices, "deviceTableView");
        QTRY_VERIFY_WITH_TIMEOUT(view->property("currentRow").toInt() == 0, 5000);
        grabAndSave(devices, "youtube-devices-select");
        QVERIFY(DisplayServer::click(ShellFixture::item(devices, "selectButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("deviceTable"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(row("rstIDStreamDevice"), QString::number(m_gate), 5000);
        QCOMPARE(item("youtubeDeviceText")->property("text").toString(), QString("gate"));

        // Streaming is on for a camera: the page reads what its live output
        // does (nothing listens at the address: it is not streaming) and
        // shows it under the stream's fields.
        QQuickItem* live = item("youtubeLiveStatusText");
        QVERIFY(live);
        const auto liveText = [live] { return live->property("text").toString(); };
        QTRY_VERIFY_WITH_TIMEOUT(liveText().startsWith("Live stream: ") && liveText() != "Live stream: off" &&
                                     liveText() != "Live stream: streaming" &&
                                     !liveText().contains("no camera is chosen"),
                                 30000);
        QVERIFY(live->isVisible());
        QVERIFY(DisplayServer::isShown(m_client.main));
        qInfo("live status: %s", qPrintable(liveText()));
        grabAndSave(m_client.main, "youtube-live-status");
    }

    // The words under the stream's fields for each thing the live output
    // tells, a refused stream with how often it is asked again among them.
    void liveStatusWords_data()
    {
        QTest::addColumn<QVariantMap>("status");
        QTest::addColumn<QString>("words");
        QTest::newRow("off") << QVariantMap{{"state", "off"}} << "Live stream: off";
        QTest::newRow("streaming") << QVariantMap{{"state", "streaming"}} << "Live stream: streaming";
        QTest::newRow("trying again")
            << QVariantMap{{"state", "retrying"},
                           {"reason", "the ingest server cannot be reached"},
                           {"retryInMs", 8000}}
            << "Live stream: trying again in 8 s (the ingest server cannot be reached)";
        QTest::newRow("waiting") << QVariantMap{{"state", "retrying"},
                                                {"reason", "waiting for the camera's picture"},
                                                {"retryInMs", 0}}
                                 << "Live stream: waiting (waiting for the camera's picture)";
        QTest::newRow("refused by the key check")
            << QVariantMap{{"state", "stopped"}, {"reason", "YouTube stream key is missing"}}
            << "Live stream: stopped (YouTube stream key is missing)";
        QTest::newRow("refused by the ingest")
            << QVariantMap{{"state", "stopped"},
                           {"reason", "the ingest server refused the stream"},
                           {"retryInMs", 60000}}
            << "Live stream: stopped (the ingest server refused the stream), asked again every 60 s";
    }
    void liveStatusWords()
    {
        QFETCH(QVariantMap, status);
        QFETCH(QString, words);
        QVariant shown;
        QVERIFY(QMetaObject::invokeMethod(item("youtubeEssentialsForm"), "liveStatusWords",
                                          Q_RETURN_ARG(QVariant, shown), Q_ARG(QVariant, status)));
        QCOMPARE(shown.toString(), words);
    }

    // A privacy code outside the list changes nothing on the page.
    void unknownPrivacyCodeLeavesTheList()
    {
        const auto push = [](int code) {
            return QVariant(QVariantMap{{"entry", QVariantMap{{"privacyType", code}}}});
        };
        QQuickItem* form = item("youtubeEssentialsForm");
        QQuickItem* box = item("youtubePrivacyBox");
        const QString before = box->property("currentText").toString();
        QVERIFY(QMetaObject::invokeMethod(form, "populateForm", Q_ARG(QVariant, push(7))));
        QCOMPARE(box->property("currentText").toString(), before);
        QVERIFY(QMetaObject::invokeMethod(form, "populateForm", Q_ARG(QVariant, push(1))));
        QCOMPARE(box->property("currentText").toString(), QString("unlisted"));
    }

    // Neither program's log holds a token, the code, the client secret or
    // the stream key (the update lines are there, masked).
    void logsHoldNoSecret()
    {
        const auto logs = [this]
        {
            QByteArray all;
            QDirIterator it(m_server.path("var/log"), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
            {
                QFile file(it.next());
                if (file.open(QIODevice::ReadOnly))
                    all += file.readAll();
            }
            return all;
        };
        QTRY_VERIFY_WITH_TIMEOUT(logs().contains("youtubeSettings_saUpdate"), 10000);
        const QByteArray all = logs();
        QVERIFY(all.contains("\"access_token\"") && all.contains("\"streamKey\""));
        for (const QByteArray& secret : {QByteArray(AccessToken), QByteArray(RefreshToken),
                                         QByteArray(StreamKey), QByteArray("s3c+ret"), QByteArray("4/0Ab+c")})
            QVERIFY2(!all.contains(secret), secret.constData());
    }

private:
    QQuickItem* item(const char* name) const
    {
        return ShellFixture::visualItem(m_client.main->contentItem(), name);
    }
    QQuickItem* edit(const char* name) const { return QuickItems::textEditOf(item(name)); }
    bool busy() const
    {
        QQuickItem* form = item("youtubeEssentialsForm");
        return !form || form->property("isBusy").toBool();
    }
    // Leaves the page and comes back, so that it asks for the row again.
    void showPage()
    {
        QVERIFY(DisplayServer::click(item("settingsStorageButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!item("settingsYoutube")->isVisible(), 5000);
        QVERIFY(DisplayServer::click(item("settingsYoutubeButton")));
        QTRY_VERIFY_WITH_TIMEOUT(item("settingsYoutube")->isVisible(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(item("youtubeEssentialsForm")->property("id").toLongLong() > 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 5000);
    }
    QString row(const char* column) const
    {
        QSqlQuery q(QSqlDatabase::database("youtubeSuite"));
        q.exec(QString("SELECT %1 FROM youtubeSettings WHERE rstIdOwner=2").arg(column));
        if (!q.next())
            return QString("<none>");
        const QString value = q.value(0).toString();
        return value == "true" ? QString("1") : value == "false" ? QString("0") : value;
    }
    // The provider for one sign-in: its page, the approval's redirect with a
    // code that needs encoding, and the token endpoint's status.
    void answerSignIn(int tokenStatus)
    {
        m_provider.answers["/o/oauth2/auth"] = {200, AuthPage, false, "text/html; charset=utf-8"};
        m_provider.answers["/approve"] = {302, "", false, "text/html",
                                          "Location: " + m_redirectUri.toUtf8() +
                                              "?code=4%2F0Ab%2Bc%20d%26e&scope=youtube\r\n"};
        m_provider.answers["/o/oauth2/token"] = {
            tokenStatus, tokenStatus == 200 ? QJsonDocument(QJsonObject{{"access_token", AccessToken},
                                                                        {"refresh_token", RefreshToken},
                                                                        {"expires_in", 3599}})
                                                  .toJson(QJsonDocument::Compact)
                                            : QByteArray(R"({"error":"invalid_grant"})")};
        if (!m_provider.answers.contains("/youtube/v3/channels"))
            answerChannel();
    }
    void answerChannel()
    {
        m_provider.answers["/youtube/v3/channels"] = {
            200, R"({"items":[{"snippet":{"localized":{"title":"Yard cams"}}}]})"};
    }
    // Presses Link and waits for the sign-in window with the provider's page.
    QQuickWindow* openSignIn()
    {
        // Not busy, and the busy cover gone (fading out, it still takes the
        // clicks).
        if (!QTest::qWaitFor(
                [&] { return !busy() && !QuickItems::busyCoverShown(item("youtubeEssentialsForm")); }, 30000))
            return nullptr;
        if (!DisplayServer::click(item("youtubeLinkButton")))
            return nullptr;
        QQuickWindow* window = DisplayServer::waitWindow("youtubeSignIn", 10000);
        if (!window)
            return nullptr;
        QQuickItem* view = ShellFixture::item(window, "youtubeSignInView");
        if (!view || !QTest::qWaitFor(
                         [&] {
                             return view->property("loadProgress").toInt() == 100 &&
                                    !view->property("loading").toBool();
                         },
                         20000))
            return nullptr;
        // The page's first paint is on the screen: its allow button (green)
        // fills the view.
        const bool painted = QTest::qWaitFor(
            [&]
            {
                const QImage shot = DisplayServer::onScreen(view);
                if (shot.isNull())
                    return false;
                // Above the button's label.
                const QColor colour = shot.pixelColor(shot.width() / 2, shot.height() / 4);
                return colour.green() > 150 && colour.red() < 100 && colour.blue() < 100;
            },
            30000);
        return painted ? window : nullptr;
    }
    // A real click on the provider's allow button (it fills the page).
    bool allow(QQuickWindow* signIn)
    {
        QQuickItem* view = ShellFixture::item(signIn, "youtubeSignInView");
        return view && DisplayServer::click(view);
    }
    bool replaceText(const char* field, const QString& text)
    {
        return QuickItems::replaceText(edit(field), text);
    }
    bool choose(const char* listName, const QString& entry)
    {
        return QuickItems::choose(m_client.main, QuickItems::comboOf(item(listName)), entry);
    }
    // Whether a visible item of the main window shows the text: text fields
    // count by what they display.
    bool shownAnywhere(const QString& secret) const
    {
        return QuickItems::shows(m_client.main->contentItem(), secret);
    }

    ServerRun m_server;
    ShellFixture m_client;
    WireTestClient m_wire;
    FakeYoutubeProvider m_provider;
    QTcpServer m_redirectListener;
    QString m_redirectUri;
    quint16 m_port = 0;
    qint64 m_gate = 0;
};

// The embedded web view needs shared GL contexts and its engine set up
// before the application object, as the client's own main does.
int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QtWebEngine::initialize();
    QGuiApplication app(argc, argv);
    TestYoutubeSettings suite;
    return QTest::qExec(&suite, argc, argv);
}
#include "tst_youtubeSettings.moc"
