// The client's windows against the real media server, in this process under
// the test display: a local login opens the maximised main window with its
// tabs and "Connected" in the status line; a killed server shows
// "Disconnected" and a restarted one is reconnected and signed in again by
// itself; the tab shortcuts; Exit asks first (Cancel goes on, an unticked box
// leaves the server running, a ticked one stops it and it exits 0); the
// server's own stop notice closes the main window without a question.
#include "FreePort.h"
#include "Screenshots.h"
#include "ServerRun.h"
#include "ShellFixture.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QQmlProperty>
#include <QtTest>
#include <csignal>

class TestShell : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_server.valid());
        m_port = freeTcpPort();
        // The server's relay link points at a closed port: no relay here.
        m_server.writeSettings({{"p2pServer/port", freeTcpPort()}});
        QVERIFY(m_server.startQuietOn(m_port));
        // A stored user and address that a local login must replace.
        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port}, {"server/user", "user2"}}));
    }

    void cleanupTestCase() { m_client.stop(); }

    void localLoginOpensMaximisedMainWindow()
    {
        QQuickWindow* login = m_client.login;
        QVERIFY(login->isVisible());
        QCOMPARE(login->title(), QString("Quendra"));
        QCOMPARE(login->size(), QSize(450, 250));
        QVERIFY(!m_client.main->isVisible());
        QQuickItem* connect = ShellFixture::item(login, "connectButton");
        QTRY_VERIFY_WITH_TIMEOUT(connect->isEnabled(), 5000);
        QCOMPARE(connect->property("text").toString(), QString("Connect"));
        QCOMPARE(ShellFixture::item(login, "contentLayout")->property("state").toString(), QString("local"));
        // Hidden in the local state; its text is still stored by Connect and
        // then replaced by the local address.
        QQuickItem* ip = ShellFixture::item(login, "ipField");
        QVERIFY(!ip->isVisible());
        ip->setProperty("text", "10.9.9.9");
        QVERIFY(QTest::qWaitForWindowExposed(login));
        grabAndSave(login, "shell-login-local");

        ShellFixture::click(connect);
        QQuickWindow* main = m_client.main;
        QTRY_VERIFY_WITH_TIMEOUT(main->isVisible(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!login->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(main->visibility(), QWindow::Maximized, 5000);
        QCOMPARE(settings("server/ip"), QString("127.0.0.1"));
        QCOMPARE(settings("server/user"), QString("admin"));
        QCOMPARE(m_client.net("amountAuthorizedConnections").toLongLong(), 1);

        const QStringList tabs{"tabDesktop", "tabDevices", "tabArchive", "tabSettings"};
        const QStringList texts{"Desktop", "Devices", "Archive", "Settings"};
        for (int i = 0; i < tabs.size(); ++i)
        {
            QQuickItem* tab = ShellFixture::item(main, tabs.at(i).toLatin1().constData());
            QVERIFY(tab);
            QCOMPARE(tab->property("text").toString(), texts.at(i));
            QVERIFY(tab->isEnabled());
        }
        QCOMPARE(ShellFixture::item(main, "mainTabBar")->property("currentIndex").toInt(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ShellFixture::text(main, "footerState"), QString("Connected"), 5000);
        QCOMPARE(ShellFixture::item(main, "footerState")->property("color").value<QColor>(), QColor("green"));
        QCOMPARE(ShellFixture::text(main, "footerSign"), QString("Sign: admin |"));
        QCOMPARE(ShellFixture::text(main, "footerServer"), QString("Direct server (127.0.0.1) :"));
        QVERIFY(!ShellFixture::item(main, "footerRemote")->isVisible());

        QVERIFY(QTest::qWaitForWindowExposed(main));
        const QImage shot = grabAndSave(main, "shell-main-connected");
        QVERIFY(distinctColours(shot) > 4);
    }

    void tabShortcutsMoveBetweenPages()
    {
        QQuickWindow* main = m_client.main;
        main->requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(main->isActive(), 5000);
        QQuickItem* tabBar = ShellFixture::item(main, "mainTabBar");
        QQuickItem* stack = ShellFixture::item(main, "vexoStackLayoutMain");
        QTest::keyClick(main, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabBar->property("currentIndex").toInt(), 1);
        QCOMPARE(stack->property("currentIndex").toInt(), 1);
        QTest::keyClick(main, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(tabBar->property("currentIndex").toInt(), 0);
        QTest::keyClick(main, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(tabBar->property("currentIndex").toInt(), 3);
        QTest::keyClick(main, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabBar->property("currentIndex").toInt(), 0);
    }

    // "Users" opens the users table in a window of its own.
    void usersMenuOpensSeparateWindow()
    {
        QObject* menuItem = m_client.main->findChild<QObject*>("menuUsers");
        QVERIFY(menuItem);
        QVERIFY(QMetaObject::invokeMethod(menuItem, "triggered"));
        QQuickWindow* users = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]
            {
                for (QWindow* w : QGuiApplication::topLevelWindows())
                    if (w != m_client.main && w != m_client.login && w->isVisible() && w->title() == "UserTable")
                        users = qobject_cast<QQuickWindow*>(w);
                return users != nullptr;
            }(),
            5000);
        QVERIFY(QTest::qWaitForWindowExposed(users));
        grabAndSave(users, "shell-users-window");
        users->close();
        QTRY_VERIFY_WITH_TIMEOUT(!users->isVisible(), 5000);
    }

    void lostServerIsReconnectedByItself()
    {
        QQuickWindow* main = m_client.main;
        QCOMPARE(m_server.stop(SIGKILL), -2);
        QTRY_COMPARE_WITH_TIMEOUT(ShellFixture::text(main, "footerState"), QString("Disconnected"), 10000);
        QCOMPARE(ShellFixture::item(main, "footerState")->property("color").value<QColor>(), QColor("red"));
        grabAndSave(main, "shell-main-disconnected");

        m_server.start();
        QVERIFY(ServerRun::waitListening(m_port));
        QTRY_COMPARE_WITH_TIMEOUT(ShellFixture::text(main, "footerState"), QString("Connected"), 30000);
        // Signed in again, not only connected.
        QTRY_COMPARE_WITH_TIMEOUT(m_client.net("amountAuthorizedConnections").toLongLong(), 2, 10000);
        QVERIFY(main->isVisible());
    }

    // Exit asks first. Cancel goes on; OK with the box cleared ends the
    // client and leaves the server running; OK with it ticked asks the server
    // to stop, which ends with exit code 0.
    void exitAsksAndStopsServerWhenTicked()
    {
        QQuickWindow* main = m_client.main;

        QQuickWindow* dialog = openCloseQuestion();
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QString("Confirm close"));
        QVERIFY(ShellFixture::item(dialog, "stopServerCheckBox")->property("checked").toBool());
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->width(), 430, 5000);
        QVERIFY(dialog->height() >= 200);
        const QImage shot = grabAndSave(dialog, "shell-confirm-close");
        QCOMPARE(shot.width(), 430);
        QVERIFY(distinctColours(shot) > 4);
        ShellFixture::click(ShellFixture::item(dialog, "dialogButton65536"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("confirmCloseDialog"), 5000);
        QVERIFY(main->isVisible());
        QCOMPARE(m_client.quitRequests, 0);

        dialog = openCloseQuestion();
        QVERIFY(dialog);
        ShellFixture::click(ShellFixture::item(dialog, "stopServerCheckBox"));
        QVERIFY(!ShellFixture::item(dialog, "stopServerCheckBox")->property("checked").toBool());
        ShellFixture::click(ShellFixture::item(dialog, "dialogButton1"));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.quitRequests, 1, 5000);
        QTest::qWait(1000);
        QCOMPARE(m_server.process().state(), QProcess::Running);

        dialog = openCloseQuestion();
        QVERIFY(dialog);
        ShellFixture::click(ShellFixture::item(dialog, "dialogButton1"));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.quitRequests, 2, 5000);
        QCOMPARE(m_server.waitExit(60000), 0);
    }

    // The server's stop notice closes the main window without a question.
    void serverStopNoticeClosesMainWindow()
    {
        QQuickWindow* main = m_client.main;
        m_server.start();
        QVERIFY(ServerRun::waitListening(m_port));
        QTRY_COMPARE_WITH_TIMEOUT(ShellFixture::text(main, "footerState"), QString("Connected"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_client.net("amountAuthorizedConnections").toLongLong(), 3, 10000);
        QVERIFY(main->isVisible());

        QCOMPARE(m_server.stop(SIGTERM), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!main->isVisible(), 10000);
        QVERIFY(!ShellFixture::window("confirmCloseDialog"));
        QVERIFY(QQmlProperty::read(main, "isClosingByServer").toBool());
    }

private:
    QQuickWindow* openCloseQuestion()
    {
        ShellFixture::click(ShellFixture::item(m_client.main, "buttonExit"));
        QQuickWindow* dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = ShellFixture::window("confirmCloseDialog")) != nullptr; },
                             5000))
            return nullptr;
        // The close itself was refused.
        if (!m_client.main->isVisible())
            return nullptr;
        return dialog;
    }
    static QString settings(const QString& key)
    {
        return SpSingleton<VexoCore::SettingsSimple>::instance()->value(key).toString();
    }

    ServerRun m_server;
    ShellFixture m_client;
    quint16 m_port = 0;
};

#include "../vexoClientController/QmlTestMain.h"
VEXO_QML_TEST_MAIN(TestShell)
#include "tst_shell.moc"
