// The Telegram settings page against the real media server, driven by real
// pointer and key events: while a request of the page waits for its answer
// (the media server held still) the page shows its busy cover, which goes
// with the answer; with the media server gone, a change on the page says
// that the connection is lost, sends nothing and shows the stored value
// again.
#include "DisplayServer.h"
#include "FreePort.h"
#include "QuickItems.h"
#include "Screenshots.h"
#include "ServerRun.h"
#include "ShellFixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <signal.h>

class TestTelegramSettings : public QObject
{
    Q_OBJECT

    ServerRun m_server;
    ShellFixture m_client;
    quint16 m_port = 0;
    bool m_serverHeld = false;

    QQuickItem* item(const char* name) const
    {
        return ShellFixture::visualItem(m_client.main->contentItem(), name);
    }
    QQuickItem* edit(const char* name) const { return QuickItems::textEditOf(item(name)); }
    QQuickItem* form() const { return item("telegramEssentialsForm"); }
    bool busy() const { return form() && form()->property("isBusy").toBool(); }
    // The busy cover as the X server shows it: the form darkened (its mean
    // lightness, 0 to 255).
    double lightnessOnScreen() const
    {
        const QImage shot = DisplayServer::onScreen(form());
        if (shot.isNull())
            return -1;
        double sum = 0;
        int n = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4, ++n)
                sum += QColor(shot.pixel(x, y)).lightness();
        return n ? sum / n : -1;
    }
    QString telegram(const char* column) const
    {
        QSqlQuery q(QSqlDatabase::database("telegramSuite"));
        q.exec(QString("SELECT %1 FROM telegramSettings WHERE rstIdOwner=2").arg(column));
        if (!q.next())
            return QString("<none>");
        const QString value = q.value(0).toString();
        return value == "true" ? QString("1") : value == "false" ? QString("0") : value;
    }
    void holdServer(bool held)
    {
        QVERIFY(::kill(pid_t(m_server.process().processId()), held ? SIGSTOP : SIGCONT) == 0);
        m_serverHeld = held;
    }
    void showTelegramPage()
    {
        QVERIFY(DisplayServer::click(item("settingsTelegramButton")));
        QTRY_VERIFY_WITH_TIMEOUT(item("settingsTelegram")->isVisible(), 10000);
    }
    // The shown dialog windows that say the text.
    static QList<QQuickWindow*> dialogsShowing(const QString& text)
    {
        QList<QQuickWindow*> found;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (auto* quick = qobject_cast<QQuickWindow*>(w))
                if (quick->isVisible() && DisplayServer::isShown(quick) &&
                    QuickItems::withText(quick->contentItem(), text))
                    found << quick;
        return found;
    }
    static QQuickWindow* dialogSaying(const QString& text)
    {
        const QList<QQuickWindow*> found = dialogsShowing(text);
        return found.isEmpty() ? nullptr : found.first();
    }
    static int dialogsSaying(const QString& text) { return dialogsShowing(text).size(); }

private slots:
    void initTestCase()
    {
        if (!DisplayServer::available())
            QSKIP("needs the X test display");
        QVERIFY(m_server.valid());
        m_port = freeTcpPort();
        m_server.writeSettings({{"p2pServer/port", freeTcpPort()}});
        QVERIFY(m_server.startQuietOn(m_port));
        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port}}));
        QVERIFY(m_client.signInThroughLogin());

        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "telegramSuite");
        db.setDatabaseName(m_server.path("var/lib/vexoDMS/main.db"));
        QVERIFY(db.open());

        QVERIFY(DisplayServer::click(ShellFixture::item(m_client.main, "tabSettings")));
        QTRY_VERIFY_WITH_TIMEOUT(item("pageSettings") && item("pageSettings")->isVisible(), 10000);
        showTelegramPage();
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
    }

    void cleanupTestCase()
    {
        if (m_serverHeld)
            holdServer(false);
        m_client.stop();
        QSqlDatabase::database("telegramSuite").close();
        QSqlDatabase::removeDatabase("telegramSuite");
    }

    // The row asked for on showing the page, and a field's update typed at
    // a person's pace: each keeps the page busy until its answer comes.
    void requestsShowTheBusyStateUntilTheirAnswer()
    {
        const double idle = lightnessOnScreen();
        QVERIFY(idle > 100);

        // Showing the page asks for the row.
        QVERIFY(DisplayServer::click(item("settingsStorageButton")));
        QTRY_VERIFY_WITH_TIMEOUT(item("settingsStorage")->isVisible(), 10000);
        holdServer(true);
        showTelegramPage();
        QTRY_VERIFY_WITH_TIMEOUT(busy(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(lightnessOnScreen() < idle * 0.7, 20000);
        DisplayServer::grabScreen(m_client.main).save(screenshotPath("telegram-busy"));
        holdServer(false);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
        // The cover fades out; until it is gone it takes the clicks.
        QTRY_VERIFY_WITH_TIMEOUT(lightnessOnScreen() > idle * 0.99, 20000);

        // A changed host goes when its editing ends.
        QVERIFY(DisplayServer::click(edit("telegramHostField")));
        QVERIFY(DisplayServer::type("10.1.2.3", 100, 100));
        holdServer(true);
        QVERIFY(DisplayServer::keys("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(busy(), 10000);
        QCOMPARE(telegram("ip") == "10.1.2.3", false);
        holdServer(false);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(telegram("ip"), QString("10.1.2.3"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(lightnessOnScreen() > idle * 0.99, 20000);
    }

    // A value the media server refuses is not left waiting as sent: the
    // field shows the stored value again, and the same value typed again is
    // sent again (and refused again). Ends with the keyboard focus in the
    // host field.
    void refusedValueIsSentAgain()
    {
        const QString stored = telegram("ip");
        QCOMPARE(stored, QString("10.1.2.3"));
        QQuickItem* host = edit("telegramHostField");
        QQuickItem* refusal = item("telegramRefusalText");
        QVERIFY(refusal);
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            QVERIFY(QuickItems::focusByClick(host));
            QVERIFY(DisplayServer::keys("ctrl+a") && DisplayServer::keys("BackSpace"));
            QVERIFY(DisplayServer::type("bad_host", 100, 100));
            QCOMPARE(host->property("text").toString(), QString("bad_host"));
            QSignalSpy sent(form(), SIGNAL(startBusy()));
            QSignalSpy answered(form(), SIGNAL(stopBusy()));
            QVERIFY(DisplayServer::keys("Return"));
            // Sent: the page waits for its answer, and the answer ends the wait.
            QTRY_VERIFY2_WITH_TIMEOUT(sent.count() == 1 && answered.count() >= 1 && !busy(),
                                      qPrintable(QString("attempt %1: not sent").arg(attempt)), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(host->property("text").toString(), stored, 10000);
            QVERIFY(refusal->isVisible());
            QCOMPARE(telegram("ip"), stored);
        }
    }

    // A failed case must not leave the media server held.
    void cleanup()
    {
        if (m_serverHeld)
            holdServer(false);
    }

    // Without the media server every request of the page first checks the
    // connection: the upload switch and the Link button say that it is
    // lost, send nothing, and the switch shows the stored value again.
    void withoutConnectionNothingIsSent()
    {
        // The host field still has the keyboard focus from the case above:
        // the press on the switch ends its editing without a change, which
        // sends nothing and says nothing, so the window that comes is the
        // switch's own.
        QVERIFY(edit("telegramHostField")->hasActiveFocus());
        const QString enabledBefore = telegram("enabled");
        QVERIFY(m_server.process().state() == QProcess::Running);
        m_server.process().kill();
        QVERIFY(m_server.process().waitForFinished(30000));
        QObject* globals = m_client.main->findChild<QObject*>("globalObjects");
        QTRY_VERIFY_WITH_TIMEOUT(!globals->property("networkConnectionState").toBool(), 30000);

        QQuickItem* upload = item("telegramUploadBox");
        const bool checked = upload->property("checked").toBool();
        const QString lost = "Connection is lost. Try again later...";
        QVERIFY(!dialogSaying(lost));
        QVERIFY(!busy());
        QSignalSpy switchClicked(upload, SIGNAL(clicked()));
        QVERIFY(DisplayServer::click(upload));
        QQuickWindow* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = dialogSaying(lost)) != nullptr, 10000);
        QCOMPARE(switchClicked.count(), 1);
        QCOMPARE(dialogsSaying(lost), 1);
        DisplayServer::grabScreen(dialog).save(screenshotPath("telegram-connection-lost"));
        QTRY_COMPARE_WITH_TIMEOUT(upload->property("checked").toBool(), checked, 10000);
        QVERIFY(!busy());
        dialog->close();
        QTRY_VERIFY_WITH_TIMEOUT(!dialogSaying(lost), 10000);

        QVERIFY(DisplayServer::click(edit("telegramPhoneField")));
        QVERIFY(DisplayServer::type("+15550100", 100, 100));
        QVERIFY(DisplayServer::click(item("telegramLinkButton")));
        QTRY_VERIFY_WITH_TIMEOUT((dialog = dialogSaying(lost)) != nullptr, 10000);
        QCOMPARE(item("telegramLinkText")->property("text").toString(),
                 QString("Telegram channel is <b>not</b> linked."));
        QVERIFY(!busy());
        dialog->close();
        QCOMPARE(telegram("enabled"), enabledBefore);
        QCOMPARE(telegram("phone") == "+15550100", false);
    }
};

QTEST_MAIN(TestTelegramSettings)
#include "tst_telegramSettings.moc"
