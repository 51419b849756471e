// The client's windows against the real media server, in this process under
// the test display, driven by real pointer and key events through the X
// server and checked by what the X server shows: a login to a closed port,
// to an address that never answers, with a wrong password or to a missing
// relay server shows that it is connecting and then why it failed, and
// Connect can be pressed again; a local login opens the
// maximised main window with its tabs and "Connected" in the status line; the
// selected tab's icon stands out from its tab; a killed server shows
// "Disconnected" and a restarted one is reconnected and signed in again by
// itself; the tab shortcuts; Exit, the title bar's close button and the
// menu's Exit each ask first (Cancel goes on, an unticked box leaves the
// server running, a ticked one stops it and it exits 0); a stop signal to the
// server leaves the main window open, saying "Disconnected" (the tray's stop
// notice, which closes it, is tst_vexoDMC_freshServer's); a stop the server
// refuses is said before the client ends. Run again signed in by address as
// "user1" (tst_vexoDMC_shellAsUser): Exit does not offer the stop, and the
// server runs on.
#include "DisplayServer.h"
#include "FreePort.h"
#include "QuickItems.h"
#include "Screenshots.h"
#include "ServerRun.h"
#include "ShellFixture.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/serverNetwork/WireFrame.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QPointer>
#include <QQmlProperty>
#include <QRegularExpression>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <cmath>
#include <csignal>

// What both runs share: the media server, the client in this process, and
// the ways a user picks and asks. Lives in the test's thread; made by main().
class ShellSuite : public QObject
{
protected:
    // Picks an entry of a combo box of the window with real clicks (none
    // when it already shows the entry).
    static bool choose(QQuickWindow* window, const char* comboName, const QString& entry)
    {
        QQuickItem* combo = ShellFixture::item(window, comboName);
        if (!combo)
            return false;
        if (combo->property("currentText").toString() == entry)
            return true;
        return QuickItems::choose(window, combo, entry, QuickItems::Match::ListEntry);
    }

    // Asks to close the main window the given way with real clicks; returns
    // the question's window once the X server shows it.
    QQuickWindow* openCloseQuestion(const QString& way)
    {
        QQuickWindow* main = m_client.main;
        if (way == "exitButton")
        {
            if (!DisplayServer::click(ShellFixture::item(main, "buttonExit")))
                return nullptr;
        }
        else if (way == "titleBarClose")
        {
            QQuickItem* titleBar = ShellFixture::item(main, "titleBar");
            if (!DisplayServer::click(titleBar ? ShellFixture::visualItem(titleBar, "closeButton") : nullptr))
                return nullptr;
        }
        else
        {
            // "Menu" in the title bar, then its "Exit".
            QQuickItem* titleBar = ShellFixture::item(main, "titleBar");
            QQuickItem* menu = titleBar ? QuickItems::withText(titleBar, "Menu") : nullptr;
            if (!DisplayServer::click(menu))
                return nullptr;
            auto* exit = main->findChild<QQuickItem*>("menuExit");
            if (!exit || !QTest::qWaitFor([&] { return exit->isVisible() && exit->width() > 0; }, 5000))
                return nullptr;
            if (!QuickItems::waitPopupOpened(exit))
                return nullptr;
            if (!DisplayServer::click(exit))
                return nullptr;
        }
        QQuickWindow* dialog = DisplayServer::waitWindow("confirmCloseDialog", 5000);
        if (!dialog)
            return nullptr;
        // The close itself was refused.
        if (!main->isVisible() || !DisplayServer::isViewable(main))
            return nullptr;
        return dialog;
    }
    // The server's lines that say a stop was asked for, in all its runs.
    int stopLines() const { return m_server.mainLogMessages().filter("Stop requested").size(); }
    // The server answers a request the client sends now.
    bool serverAnswers()
    {
        QObject* devices = m_client.main->findChild<QObject*>("globalObjects")
                               ->property("deviceController")
                               .value<QObject*>();
        if (!devices)
            return false;
        QSignalSpy listed(devices, SIGNAL(saGetList(QJsonObject)));
        return QMetaObject::invokeMethod(devices, "trGetList", Q_ARG(QJsonObject, QJsonObject()),
                                         Q_ARG(bool, false)) &&
               QTest::qWaitFor([&] { return !listed.isEmpty(); }, 30000);
    }
    // Close questions the client holds open (shown or not).
    static int questionWindows()
    {
        int count = 0;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == "confirmCloseDialog" && w->isVisible())
                ++count;
        return count;
    }
    // The highest WCAG contrast ratio of a pixel of the area against the
    // colour.
    static double strongestContrast(const QImage& image, const QRect& area, const QColor& against)
    {
        auto luminance = [](const QColor& c)
        {
            auto channel = [](double v)
            { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double base = luminance(against);
        double best = 1.0;
        const QRect inside = area.intersected(image.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
            {
                const double l = luminance(image.pixelColor(x, y));
                best = std::max(best, (std::max(l, base) + 0.05) / (std::min(l, base) + 0.05));
            }
        return best;
    }
    static QString settings(const QString& key)
    {
        return SpSingleton<VexoCore::SettingsSimple>::instance()->value(key).toString();
    }

    ServerRun m_server;
    ShellFixture m_client;
    quint16 m_port = 0;
};

class TestShell : public ShellSuite
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!DisplayServer::available())
            QSKIP("needs the X test display");
        QVERIFY(m_server.valid());
        m_port = freeTcpPort();
        // The server's relay link points at a closed port: no relay here.
        m_server.writeSettings({{"p2pServer/port", freeTcpPort()}});
        QVERIFY(m_server.startQuietOn(m_port));
        // A stored user and address that a local login must replace.
        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port}, {"server/user", "user2"}}));
    }

    void cleanupTestCase() { m_client.stop(); }

    // Connect shows that the client is connecting, then the reason of the
    // failure in red within the time-out, and offers Connect again.
    void failedLoginSaysWhy_data()
    {
        QTest::addColumn<QString>("connectionType");
        QTest::addColumn<QString>("peer");     // closed, silent or server
        QTest::addColumn<QString>("password"); // the stored password, when not the right one
        QTest::addColumn<QString>("message");  // %1: the address and port tried
        QTest::newRow("by address, closed port") << "By IP address"
                                                 << "closed" << QString() << "%1 refused the connection";
        QTest::newRow("by address, no answer")
            << "By IP address"
            << "silent" << QString() << "No answer from %1 within 2 seconds";
        QTest::newRow("by address, wrong password") << "By IP address"
                                                    << "server"
                                                    << "wrong"
                                                    << "Wrong login or password";
        // The server answers the sign-in but cannot serve it (its database
        // out of reach): its reason, not the time-out's.
        QTest::newRow("by address, server cannot sign in")
            << "By IP address"
            << "refusing" << QString()
            << "The server cannot reach its database now: the sign-in is not possible, try again later";
        QTest::newRow("relay, no relay server") << "Remote/network"
                                                << "closed" << QString() << "%1 refused the connection";
    }
    void failedLoginSaysWhy()
    {
        QFETCH(QString, connectionType);
        QFETCH(QString, peer);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QQuickWindow* login = m_client.login;
        QVERIFY(DisplayServer::waitShown(login));
        QQuickItem* connect = ShellFixture::item(login, "connectButton");
        QTRY_VERIFY_WITH_TIMEOUT(connect->isEnabled(), 30000);
        // A short time-out for the test (the client waits 10 s).
        QQmlProperty::write(login, "answerTimeoutMs", 2000);

        // Nothing listens on a closed port; a silent peer takes the
        // connection and never answers; a refusing one answers the first
        // frame with the server's answer for a sign-in its database could
        // not serve, and closes.
        QTcpServer silent;
        quint16 port = m_port;
        if (peer == "closed")
            port = freeTcpPort();
        else if (peer == "silent" || peer == "refusing")
        {
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            port = silent.serverPort();
        }
        if (peer == "refusing")
            QObject::connect(
                &silent, &QTcpServer::newConnection, &silent,
                [&silent]()
                {
                    QTcpSocket* socket = silent.nextPendingConnection();
                    QObject::connect(
                        socket, &QTcpSocket::readyRead, socket,
                        [socket]()
                        {
                            const QByteArray seen =
                                socket->property("seen").toByteArray() + socket->readAll();
                            socket->setProperty("seen", seen);
                            if (!seen.contains("#ENDMSG") || socket->property("answered").toBool())
                                return;
                            socket->setProperty("answered", true);
                            socket->write(VexoCore::WireFrame::encode(
                                R"([{"FN":"auth_saAuth","RES":false,"ERRCODE":1,"exception_description":)"
                                R"("The server cannot reach its database now: the sign-in is not )"
                                R"(possible, try again later"}])"));
                            socket->disconnectFromHost();
                        });
                });
        auto* settings = SpSingleton<VexoCore::SettingsSimple>::instance();
        if (connectionType == "Remote/network")
        {
            settings->setValue("p2pServer/ip", "127.0.0.1");
            settings->setValue("p2pServer/port", port);
        }
        else
            settings->setValue("server/port", port);
        const QVariant rightPassword = settings->value("server/pwd");

        QVERIFY(choose(login, "connectCombo", connectionType));
        if (connectionType == "By IP address")
        {
            QVERIFY(DisplayServer::click(ShellFixture::item(login, "ipField")));
            QVERIFY(DisplayServer::keys("ctrl+a"));
            QVERIFY(DisplayServer::type("127.0.0.1"));
            QTRY_COMPARE(ShellFixture::text(login, "ipField"), QString("127.0.0.1"));
            // The password of the sign-in, typed (empty: the right one).
            QVERIFY(DisplayServer::click(ShellFixture::item(login, "userPasswordField")));
            QVERIFY(DisplayServer::keys("ctrl+a"));
            QVERIFY(DisplayServer::keys("BackSpace"));
            if (!password.isEmpty())
                QVERIFY(DisplayServer::type(password));
            QTRY_COMPARE(ShellFixture::text(login, "userPasswordField"), password);
        }
        // The login field offers user1 to user3; "user1" is typed.
        QVERIFY(DisplayServer::click(ShellFixture::item(login, "userCombo")));
        QVERIFY(DisplayServer::keys("ctrl+a"));
        QVERIFY(DisplayServer::type("user1"));
        QTRY_COMPARE(ShellFixture::item(login, "userCombo")->property("editText").toString(),
                     QString("user1"));

        QQuickItem* info = ShellFixture::item(login, "infoLabel");
        QSignalSpy infoTexts(info, SIGNAL(textChanged(QString)));
        QVERIFY(DisplayServer::click(connect));
        const QString target = QString("127.0.0.1:%1").arg(port);
        const QString expected = message.contains("%1") ? message.arg(target) : message;
        QTRY_COMPARE_WITH_TIMEOUT(ShellFixture::text(login, "infoLabel"), expected, 10000);
        // Only a sign-in that succeeded keeps its password's hash.
        QCOMPARE(settings->value("server/pwd"), rightPassword);
        settings->setValue("server/pwd", rightPassword);
        if (!password.isEmpty())
        {
            // The wrong password typed away again, for the next sign-in.
            QVERIFY(DisplayServer::click(ShellFixture::item(login, "userPasswordField")));
            QVERIFY(DisplayServer::keys("ctrl+a"));
            QVERIFY(DisplayServer::keys("BackSpace"));
            QTRY_COMPARE(ShellFixture::text(login, "userPasswordField"), QString());
        }
        // First the connecting note, then the reason.
        QStringList texts;
        for (const QList<QVariant>& change : infoTexts)
            texts << change.value(0).toString();
        QVERIFY2(!texts.isEmpty() && texts.first() == QString("Connecting to %1...").arg(target),
                 qPrintable(texts.join(" | ")));
        QCOMPARE(info->property("color").value<QColor>(), QColor("red"));
        // The user can try again; the network gave up.
        QVERIFY(connect->isEnabled());
        QCOMPARE(connect->property("text").toString(), QString("Connect"));
        QVERIFY(!m_client.main->isVisible());
        if (peer == "silent")
            QVERIFY(silent.hasPendingConnections());

        const QString name =
            "shell-login-failed-" + QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
        grabAndSave(login, name);
        const QImage screen = DisplayServer::grabScreen(login);
        screen.save(screenshotPath(name + "-screen"));
        QVERIFY(DisplayServer::sameShare(screen, login->grabWindow()) > 0.97);
        settings->setValue("server/port", m_port);
    }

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
        // Back to the local server after the failed logins above.
        QVERIFY(choose(login, "connectCombo", "Local"));
        QCOMPARE(ShellFixture::item(login, "contentLayout")->property("state").toString(), QString("local"));
        // Hidden in the local state; its text is still stored by Connect and
        // then replaced by the local address.
        QQuickItem* ip = ShellFixture::item(login, "ipField");
        QVERIFY(!ip->isVisible());
        ip->setProperty("text", "10.9.9.9");
        QVERIFY(DisplayServer::waitShown(login));
        grabAndSave(login, "shell-login-local");
        // The main window exists but the X server does not show it yet.
        QVERIFY(!DisplayServer::isViewable(m_client.main));

        QVERIFY(DisplayServer::click(connect));
        QQuickWindow* main = m_client.main;
        QTRY_VERIFY_WITH_TIMEOUT(main->isVisible(), 20000);
        QVERIFY(DisplayServer::waitShown(main, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!login->isVisible(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!DisplayServer::isViewable(login), 5000);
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

        const QImage shot = grabAndSave(main, "shell-main-connected");
        QVERIFY(distinctColours(shot) > 4);
        QVERIFY(DisplayServer::sameShare(DisplayServer::grabScreen(main), shot) > 0.97);
    }

    // The maximise button (no window manager here to carry it out): the
    // window fills the screen, and the restore button puts it back where
    // it was, as the X server shows it.
    void maximiseButtonFillsTheScreen()
    {
        QQuickWindow* main = m_client.main;
        QQuickItem* button = ShellFixture::item(main, "maximizeButton");
        QVERIFY(button);
        const QString id = QString::number(main->winId());
        // Opened maximised: the first click restores.
        if (main->visibility() == QWindow::Maximized)
        {
            QVERIFY(DisplayServer::click(button));
            QTRY_VERIFY_WITH_TIMEOUT(main->visibility() != QWindow::Maximized, 5000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::geometry(id).isValid(), 5000);
        const QRect before = DisplayServer::geometry(id);
        const QRect screen = main->screen()->geometry();
        QVERIFY2(before.size() != screen.size(), "the window fills the screen already");
        QVERIFY(DisplayServer::click(button));
        QTRY_COMPARE_WITH_TIMEOUT(DisplayServer::geometry(id), screen, 10000);
        QCOMPARE(main->visibility(), QWindow::Maximized);
        grabAndSave(main, "shell-main-maximised");
        QVERIFY(DisplayServer::click(button));
        QTRY_COMPARE_WITH_TIMEOUT(DisplayServer::geometry(id), before, 10000);
    }

    // The selected tab takes the light background; its icon must still
    // stand out from it as the other tabs' icons stand out from theirs.
    void selectedTabIconStandsOut()
    {
        QQuickWindow* main = m_client.main;
        QQuickItem* desktop = ShellFixture::item(main, "tabDesktop");
        QQuickItem* devices = ShellFixture::item(main, "tabDevices");
        QVERIFY(desktop && devices);
        QVERIFY(DisplayServer::click(devices));
        QTRY_COMPARE(ShellFixture::item(main, "mainTabBar")->property("currentIndex").toInt(), 1);
        QVERIFY(DisplayServer::click(desktop));
        QTRY_COMPARE(ShellFixture::item(main, "mainTabBar")->property("currentIndex").toInt(), 0);
        // Each icon against its tab, the lower of the two: the tabs' colours
        // follow the pointer and the choice, so they are read until settled.
        QString weakest;
        auto weakestContrast = [&](const QImage& shot)
        {
            double lowest = 1e9;
            for (QQuickItem* tab : {desktop, devices})
            {
                // The icon: the first item of the tab's content row.
                auto* row = tab->property("contentItem").value<QQuickItem*>();
                if (!row || row->childItems().isEmpty())
                    return 0.0;
                QQuickItem* icon = row->childItems().first();
                const QRect iconArea =
                    icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height())).toRect();
                const QColor background = shot.pixelColor(
                    tab->mapToScene(QPointF(4, 4)).toPoint()); // the tab's own colour, beside the icon
                const double contrast = strongestContrast(shot, iconArea, background);
                if (contrast < lowest)
                {
                    lowest = contrast;
                    weakest =
                        QString("%1: icon contrast %2 against its tab").arg(tab->objectName()).arg(contrast);
                }
            }
            return lowest;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(weakestContrast(main->grabWindow()) >= 3.0, qPrintable(weakest), 30000);
        grabAndSave(main, "shell-tab-icons");
        for (QQuickItem* tab : {desktop, devices})
        {
            auto* row = tab->property("contentItem").value<QQuickItem*>();
            QVERIFY(row && !row->childItems().isEmpty());
            QQuickItem* icon = row->childItems().first();
            QCOMPARE(QSizeF(icon->width(), icon->height()), QSizeF(32, 32));
        }
    }

    void tabShortcutsMoveBetweenPages()
    {
        QQuickWindow* main = m_client.main;
        main->requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(main->isActive(), 5000);
        QQuickItem* tabBar = ShellFixture::item(main, "mainTabBar");
        QQuickItem* stack = ShellFixture::item(main, "vexoStackLayoutMain");
        QVERIFY(DisplayServer::keys("ctrl+Tab"));
        QTRY_COMPARE(tabBar->property("currentIndex").toInt(), 1);
        QCOMPARE(stack->property("currentIndex").toInt(), 1);
        QVERIFY(DisplayServer::keys("ctrl+shift+Tab"));
        QTRY_COMPARE(tabBar->property("currentIndex").toInt(), 0);
        QVERIFY(DisplayServer::keys("ctrl+shift+Tab"));
        QTRY_COMPARE(tabBar->property("currentIndex").toInt(), 3);
        QVERIFY(DisplayServer::keys("ctrl+Tab"));
        QTRY_COMPARE(tabBar->property("currentIndex").toInt(), 0);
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
                    if (w != m_client.main && w != m_client.login && w->isVisible() && w->title() == "Users")
                        users = qobject_cast<QQuickWindow*>(w);
                return users != nullptr;
            }(),
            5000);
        QVERIFY(DisplayServer::waitShown(users));
        grabAndSave(users, "shell-users-window");
        // Its title bar's close button, clicked for real, closes it.
        QQuickItem* titleBar = ShellFixture::visualItem(users->contentItem(), "titleBar");
        QQuickItem* close = titleBar ? ShellFixture::visualItem(titleBar, "closeButton")
                                     : ShellFixture::visualItem(users->contentItem(), "closeButton");
        const QPointer<QQuickWindow> guard(users);
        QVERIFY(DisplayServer::click(close));
        QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), 5000);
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

    // Each way to close the main window asks first, in a window the X server
    // shows in front of the main window; a second request while it is open
    // brings the same question forward; Cancel, clicked for real, closes it
    // and the client goes on.
    void closeQuestionShowsAndCancelGoesOn_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("exit button") << "exitButton";
        QTest::newRow("title bar close") << "titleBarClose";
        QTest::newRow("menu exit") << "menuExit";
    }
    void closeQuestionShowsAndCancelGoesOn()
    {
        QFETCH(QString, way);
        QQuickWindow* main = m_client.main;
        QQuickWindow* dialog = openCloseQuestion(way);
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QString("Confirm close"));
        QCOMPARE(dialog->transientParent(), main);
        QCOMPARE(dialog->modality(), Qt::WindowModal);
        QVERIFY(ShellFixture::item(dialog, "stopServerCheckBox")->property("checked").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(dialog->width(), 430, 5000);
        QVERIFY(dialog->height() >= 200);
        // Centred on the main window.
        const QPoint offset = dialog->geometry().center() - main->geometry().center();
        QVERIFY2(qAbs(offset.x()) <= 2 && qAbs(offset.y()) <= 2,
                 qPrintable(QString("%1,%2").arg(offset.x()).arg(offset.y())));
        const QImage shot = grabAndSave(dialog, "shell-confirm-close-" + way);
        QCOMPARE(shot.width(), 430);
        QVERIFY(distinctColours(shot) > 4);
        // The screen shows the question in front of the main window.
        const QImage screen = DisplayServer::grabScreen(dialog);
        screen.save(screenshotPath("shell-confirm-close-" + way + "-screen"));
        QVERIFY(DisplayServer::sameShare(screen, shot) > 0.97);

        // Asked again: still one question (the second asking runs once the
        // close event is over).
        QVERIFY(QMetaObject::invokeMethod(main, "close"));
        QVERIFY(ShellFixture::queuedWorkDone());
        QVERIFY(DisplayServer::waitFreshFrames(main));
        QCOMPARE(questionWindows(), 1);

        QVERIFY(DisplayServer::click(ShellFixture::item(dialog, "dialogButton65536")));
        QTRY_VERIFY_WITH_TIMEOUT(questionWindows() == 0, 5000);
        QVERIFY(DisplayServer::isViewable(main));
        QCOMPARE(m_client.quitRequests, 0);
        QCOMPARE(m_server.process().state(), QProcess::Running);
    }

    // OK with the box cleared ends the client and leaves the server running;
    // OK with it ticked asks the server to stop, which ends with exit code 0.
    void okEndsClientAndStopsServerWhenTicked()
    {
        QQuickWindow* dialog = openCloseQuestion("exitButton");
        QVERIFY(dialog);
        QQuickItem* box = ShellFixture::item(dialog, "stopServerCheckBox");
        QVERIFY(DisplayServer::click(box));
        QTRY_VERIFY(!box->property("checked").toBool());
        grabAndSave(dialog, "shell-confirm-close-unticked");
        QVERIFY(DisplayServer::click(ShellFixture::item(dialog, "dialogButton1")));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.quitRequests, 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(questionWindows() == 0, 5000);
        // No stop was asked for: the answer of a request sent after OK comes,
        // and no stop notice before it.
        QObject* devices = m_client.main->findChild<QObject*>("globalObjects")
                               ->property("deviceController")
                               .value<QObject*>();
        QVERIFY(devices);
        QSignalSpy listed(devices, SIGNAL(saGetList(QJsonObject)));
        QVERIFY(QMetaObject::invokeMethod(devices, "trGetList", Q_ARG(QJsonObject, QJsonObject()),
                                          Q_ARG(bool, false)));
        QTRY_VERIFY_WITH_TIMEOUT(!listed.isEmpty(), 30000);
        QVERIFY(ShellFixture::queuedWorkDone());
        QVERIFY(!QQmlProperty::read(m_client.main, "isClosingByServer").toBool());
        QVERIFY(m_client.main->isVisible());
        QCOMPARE(m_server.process().state(), QProcess::Running);

        dialog = openCloseQuestion("menuExit");
        QVERIFY(dialog);
        QVERIFY(ShellFixture::item(dialog, "stopServerCheckBox")->property("checked").toBool());
        QVERIFY(DisplayServer::click(ShellFixture::item(dialog, "dialogButton1")));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.quitRequests, 2, 5000);
        QCOMPARE(m_server.waitExit(60000), 0);
    }

    // Without "log/logging" in its settings (as the README says) the client
    // logs nothing: after all of the above it has made no log file.
    void clientLogsNothingByDefault()
    {
        const QDir folder(m_server.path("var/log/vexoDMC/main"));
        QCOMPARE(folder.entryList({"*.txt"}, QDir::Files), QStringList());
    }

    // A stop signal to the server (as Ctrl-C in its terminal) sends no stop
    // notice: the main window stays, saying that the server is gone.
    void stopSignalLeavesTheMainWindowOpen()
    {
        QQuickWindow* main = m_client.main;
        m_server.start();
        QVERIFY(ServerRun::waitListening(m_port));
        QTRY_COMPARE_WITH_TIMEOUT(ShellFixture::text(main, "footerState"), QString("Connected"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_client.net("amountAuthorizedConnections").toLongLong(), 3, 10000);
        QVERIFY(main->isVisible());

        QCOMPARE(m_server.stop(SIGTERM), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ShellFixture::text(main, "footerState"), QString("Disconnected"), 30000);
        QVERIFY(ShellFixture::queuedWorkDone());
        QVERIFY(main->isVisible());
        QVERIFY(DisplayServer::isShown(main));
        QVERIFY(!ShellFixture::window("confirmCloseDialog"));
        QVERIFY(!QQmlProperty::read(main, "isClosingByServer").toBool());
    }

    // A stop the server refuses is said before the client ends. The
    // administrator's row is given another login while the server is
    // stopped; its next start makes "admin" anew as an ordinary user. The
    // client, signed in as "admin" again by itself, offers the stop; the
    // server refuses it, the client says so in a window of its own and ends
    // only once the user closed it; the server goes on running.
    void refusedStopIsSaidBeforeTheClientEnds()
    {
        QQuickWindow* main = m_client.main;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "shellSuite");
            db.setDatabaseName(m_server.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
            QSqlQuery rename(db);
            QVERIFY(rename.exec("UPDATE users SET sign='chief' WHERE sign='admin'"));
            QCOMPARE(rename.numRowsAffected(), 1);
            db.close();
        }
        QSqlDatabase::removeDatabase("shellSuite");
        m_server.start();
        QVERIFY(ServerRun::waitListening(m_port));
        QTRY_COMPARE_WITH_TIMEOUT(ShellFixture::text(main, "footerState"), QString("Connected"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_client.net("amountAuthorizedConnections").toLongLong(), 4, 30000);
        QCOMPARE(ShellFixture::text(main, "footerSign"), QString("Sign: admin |"));
        const int quits = m_client.quitRequests;
        const int stops = stopLines();

        QQuickWindow* dialog = openCloseQuestion("exitButton");
        QVERIFY(dialog);
        QQuickItem* box = ShellFixture::item(dialog, "stopServerCheckBox");
        QVERIFY(box->isVisible());
        QVERIFY(box->property("checked").toBool());
        QVERIFY(DisplayServer::click(ShellFixture::item(dialog, "dialogButton1")));
        QQuickWindow* refused = DisplayServer::waitWindow("stopRefusedDialog", 30000);
        QVERIFY(refused);
        QCOMPARE(refused->title(), QString("Confirm close"));
        QCOMPARE(ShellFixture::text(refused, "text"),
                 QString("The video surveillance server was not stopped"));
        QCOMPARE(ShellFixture::text(refused, "explanation"),
                 QString("Only the administrator may stop the video surveillance server."));
        const QImage shot = grabAndSave(refused, "shell-stop-refused");
        const QImage screen = DisplayServer::grabScreen(refused);
        screen.save(screenshotPath("shell-stop-refused-screen"));
        QVERIFY(DisplayServer::sameShare(screen, shot) > 0.97);
        // Not ended before the user read it, also once the answers to what
        // the client sent after the stop's request came; the main window
        // stays behind.
        QVERIFY(serverAnswers());
        QVERIFY(ShellFixture::queuedWorkDone());
        QCOMPARE(m_client.quitRequests, quits);
        QVERIFY(DisplayServer::isViewable(main));
        QTRY_VERIFY_WITH_TIMEOUT(questionWindows() == 0, 5000);

        QVERIFY(DisplayServer::click(ShellFixture::item(refused, "dialogButton1")));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.quitRequests, quits + 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!DisplayServer::shownWindow("stopRefusedDialog"), 5000);
        QVERIFY(serverAnswers());
        QCOMPARE(m_server.process().state(), QProcess::Running);
        QCOMPARE(stopLines(), stops);
    }
};

// The same client signed in by address as "user1", who may not stop the
// media server: Exit asks without offering the stop, and OK ends the client
// with the server running on. Run by the suite's rerun
// (VEXO_SHELL_AS_ORDINARY_USER set), with a server of its own.
class TestShellAsUser : public ShellSuite
{
    Q_OBJECT
public:
    static bool selected() { return !qEnvironmentVariableIsEmpty("VEXO_SHELL_AS_ORDINARY_USER"); }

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
    }

    void cleanupTestCase() { m_client.stop(); }

    // "By IP address", the address and "user1" typed, Connect: the main
    // window shows, signed in as user1 (the empty password is taken from
    // this machine).
    void signsInByAddressAsUser1()
    {
        QQuickWindow* login = m_client.login;
        QVERIFY(DisplayServer::waitShown(login));
        QQuickItem* connect = ShellFixture::item(login, "connectButton");
        QTRY_VERIFY_WITH_TIMEOUT(connect->isEnabled(), 30000);
        QVERIFY(choose(login, "connectCombo", "By IP address"));
        QTRY_COMPARE(ShellFixture::item(login, "contentLayout")->property("state").toString(),
                     QString("byIP"));
        QVERIFY(DisplayServer::click(ShellFixture::item(login, "ipField")));
        QVERIFY(DisplayServer::keys("ctrl+a"));
        QVERIFY(DisplayServer::type("127.0.0.1"));
        QTRY_COMPARE(ShellFixture::text(login, "ipField"), QString("127.0.0.1"));
        QVERIFY(DisplayServer::click(ShellFixture::item(login, "userCombo")));
        QVERIFY(DisplayServer::keys("ctrl+a"));
        QVERIFY(DisplayServer::type("user1"));
        QTRY_COMPARE(ShellFixture::item(login, "userCombo")->property("editText").toString(),
                     QString("user1"));
        QVERIFY(DisplayServer::click(connect));

        QQuickWindow* main = m_client.main;
        QTRY_VERIFY_WITH_TIMEOUT(main->isVisible(), 30000);
        QVERIFY(DisplayServer::waitShown(main, 30000));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.net("amountAuthorizedConnections").toLongLong(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(ShellFixture::text(main, "footerState"), QString("Connected"), 10000);
        QCOMPARE(ShellFixture::text(main, "footerSign"), QString("Sign: user1 |"));
    }

    // Exit asks without the stop's box (Cancel goes on); the menu's Exit
    // again, then OK: the client ends, no stop was asked, and the server
    // runs on and answers.
    void exitOffersNoStopAndLeavesTheServerRunning()
    {
        QQuickWindow* main = m_client.main;
        const int stops = stopLines();
        QQuickWindow* dialog = openCloseQuestion("exitButton");
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QString("Confirm close"));
        QCOMPARE(ShellFixture::text(dialog, "text"),
                 QString("You are now exiting the video surveillance client"));
        QQuickItem* box = ShellFixture::item(dialog, "stopServerCheckBox");
        QVERIFY(box);
        QVERIFY(!box->isVisible());
        const QImage shot = grabAndSave(dialog, "shell-confirm-close-user");
        const QImage screen = DisplayServer::grabScreen(dialog);
        screen.save(screenshotPath("shell-confirm-close-user-screen"));
        QVERIFY(DisplayServer::sameShare(screen, shot) > 0.97);
        QVERIFY(DisplayServer::click(ShellFixture::item(dialog, "dialogButton65536")));
        QTRY_VERIFY_WITH_TIMEOUT(questionWindows() == 0, 5000);
        QVERIFY(DisplayServer::isViewable(main));
        QCOMPARE(m_client.quitRequests, 0);

        dialog = openCloseQuestion("menuExit");
        QVERIFY(dialog);
        QVERIFY(!ShellFixture::item(dialog, "stopServerCheckBox")->isVisible());
        QVERIFY(DisplayServer::click(ShellFixture::item(dialog, "dialogButton1")));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.quitRequests, 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(questionWindows() == 0, 5000);
        QVERIFY(serverAnswers());
        QVERIFY(ShellFixture::queuedWorkDone());
        QVERIFY(!ShellFixture::window("stopRefusedDialog"));
        QCOMPARE(m_server.process().state(), QProcess::Running);
        QCOMPARE(stopLines(), stops);
        QCOMPARE(m_server.mainLogMessages().filter("trShutdownServer"), QStringList());
    }
};

#include "../vexoClientController/QmlTestMain.h"
int main(int argc, char** argv)
{
    if (TestShellAsUser::selected())
    {
        VEXO_QML_TEST_MAIN_IMPL(TestShellAsUser)
    }
    VEXO_QML_TEST_MAIN_IMPL(TestShell)
}
#include "tst_shell.moc"
