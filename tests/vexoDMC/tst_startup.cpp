// Start-up of the desktop client in this process, as the program runs it,
// under the test display: the first start writes the settings defaults
// (owner-only, a stored value kept, the log silent), the probe finds nothing
// listening and starts the stand-in media server from the current directory
// with its output sent to the null device,
// the login's Connect button is enabled; then the real media server is
// started on the stored port and a real click on Connect signs in and shows
// the main window (the X server shows each window when it should); switching
// the language to Russian and back changes the main window's tab texts and
// its menu at run time. A user the administrator adds in the Users window
// signs in "By IP address" with its password from the program run in a
// network namespace of the test.
#include "DisplayServer.h"
#include "FreePort.h"
#include "NetNamespace.h"
#include "QuickItems.h"
#include "Screenshots.h"
#include "ServerRun.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoDMC/Bootstrap.h"
#include "vexoDMC/Translator.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using VexoDesktopMediaClient::Bootstrap;

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!DisplayServer::available())
            QSKIP("needs the X test display");
        QVERIFY(m_root.isValid());
        QDir(m_root.path()).mkpath("bin");
        QDir(m_root.path()).mkpath("etc");
        // The stand-in media server leaves a mark in its working folder and
        // notes where its standard output and error go.
        QFile standIn(binPath("corvane"));
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        standIn.write("#!/bin/sh\n"
                      "out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                      "echo \"$out\" > \"$PWD/standin-stdout\"\n"
                      "echo \"$err\" > \"$PWD/standin-stderr\"\n"
                      "echo started > \"$PWD/standin-started\"\n");
        standIn.close();
        QFile::setPermissions(binPath("corvane"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        m_port = freeTcpPort();
        QVERIFY(m_port != 0);
        {
            QSettings stored(settingsPath(), QSettings::IniFormat);
            stored.setValue("server/port", m_port);
        }
        m_previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(binPath(QString())));
        Bootstrap::setRootFolder(m_root.path());
        m_engine.reset(new QQmlApplicationEngine);
        Bootstrap::init(*m_engine, *qGuiApp);
        QCOMPARE(m_engine->rootObjects().size(), 2);
        m_login = qobject_cast<QQuickWindow*>(m_engine->rootObjects().at(0));
        m_main = qobject_cast<QQuickWindow*>(m_engine->rootObjects().at(1));
        QVERIFY(m_login && m_main);
    }

    void cleanupTestCase()
    {
        Bootstrap::stopNetwork();
        m_engine.reset();
        QDir::setCurrent(m_previousDir);
    }

    void firstStartWritesDefaults()
    {
        QSettings file(settingsPath(), QSettings::IniFormat);
        const QVariantMap expected{
            {"log/logging", "false"},
            {"log/logtype", "full"},
            {"server/ip", "127.0.0.1"},
            {"server/port", QString::number(m_port)}, // stored before: kept
            {"server/user", "admin"},
            {"server/pwd",
             "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff83"
             "18d2877eec2f63b931bd47417a81a538327af927da3e"},
            {"p2pServer/ip", "127.0.0.1"},
            {"p2pServer/port", "59360"},
            {"p2pServer/user", ""},
            {"p2pServer/pwd", ""},
            {"p2pServer/remoteUser", ""},
            {"p2pServer/key", ""},
            {"p2pServer/udpResolverPort", "50005"},
            {"generalSettings/lang", "eng"},
            {"generalSettings/connectionType", "local"},
        };
        QStringList keys = file.allKeys();
        keys.sort();
        QStringList expectedKeys = expected.keys();
        expectedKeys.sort();
        QCOMPARE(keys, expectedKeys);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(file.value(it.key()).toString(), it.value().toString());
        // The file holds the password hash: owner-only.
        const QFile::Permissions others =
            QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        QCOMPARE(QFileInfo(settingsPath()).permissions() & others, QFile::Permissions());

        // With logging off the client makes no log file.
        const QDir logs(m_root.path() + "/var/log/vexoDMC/main");
        QCOMPARE(logs.entryList({"*.txt"}, QDir::Files), QStringList());
    }

    void probeStartsStandInAndEnablesConnect()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(binPath("standin-started")), 10000);
        // The server's console output goes nowhere, not into the client's.
        for (const char* stream : {"standin-stdout", "standin-stderr"})
        {
            QFile where(binPath(stream));
            QVERIFY(where.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(where.readAll()).trimmed(), QString("/dev/null"));
        }
        QQuickItem* connect = QuickItems::named(m_login, "connectButton");
        QVERIFY(connect);
        QTRY_VERIFY_WITH_TIMEOUT(connect->isEnabled(), 5000);
        QVERIFY(DisplayServer::waitShown(m_login));
        const QImage shot = grabAndSave(m_login, "startup-login");
        QVERIFY(distinctColours(shot) > 4);
        QVERIFY(!m_main->isVisible());
        QVERIFY(!DisplayServer::isViewable(m_main));
    }

    void connectSignsInToRealServer()
    {
        ServerRun server;
        QVERIFY(server.valid());
        server.writeSettings({{"server/port", m_port}});
        server.start();
        QVERIFY(ServerRun::waitListening(m_port));

        QVERIFY(DisplayServer::click(QuickItems::named(m_login, "connectButton")));
        QTRY_VERIFY_WITH_TIMEOUT(m_main->isVisible(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_login->isVisible(), 5000);
        QVERIFY(DisplayServer::waitShown(m_main, 10000));
        QVERIFY(!DisplayServer::isViewable(m_login));
        const QImage shot = grabAndSave(m_main, "startup-main");
        QVERIFY(distinctColours(shot) > 4);
        // The client leaves first: a server that stops tells its signed-in
        // local client to close, and the main window is still needed here.
        QObject* net = m_engine->rootContext()->contextProperty("NET").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(net, "closeConnectionSignal"));
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::named(m_main, "footerState")->property("text").toString(),
                                  QString("Disconnected"), 5000);
        QCOMPARE(server.stop(), 0);
        QVERIFY(m_main->isVisible());
    }

    void languageSwitchesAtRunTime()
    {
        auto* translator = SpSingleton<VexoDesktopMediaClient::Translator>::instance(m_engine.get(), nullptr);
        QQuickItem* tab = QuickItems::named(m_main, "tabDesktop");
        QQuickItem* archive = QuickItems::named(m_main, "tabArchive");
        QVERIFY(tab && archive);
        QCOMPARE(tab->property("text").toString(), QString("Desktop"));
        const QImage english = grabAndSave(m_main, "language-en");

        translator->setLocale("ru");
        QCOMPARE(tab->property("text").toString(), QString::fromUtf8("Рабочий стол"));
        QCOMPARE(archive->property("text").toString(), QString::fromUtf8("Архив"));
        // The exit button widens for its longer text instead of cutting it.
        QQuickItem* exitLabel = nullptr;
        for (QQuickItem* child : QuickItems::named(m_main, "buttonExit")->findChildren<QQuickItem*>())
            if (child->property("text").toString() == QString::fromUtf8("Выход"))
                exitLabel = child;
        QVERIFY(exitLabel);
        QTRY_COMPARE(exitLabel->property("truncated").toBool(), false);
        // The menu, opened with a real click, ends in "Выход" on the screen.
        QQuickItem* menu =
            QuickItems::withText(QuickItems::named(m_main, "titleBar"), QString::fromUtf8("Меню"));
        QVERIFY(menu);
        QVERIFY(DisplayServer::click(menu));
        auto* menuExit = m_main->findChild<QQuickItem*>("menuExit");
        QVERIFY(menuExit);
        // Open, and drawn so since.
        QVERIFY(QuickItems::waitOpened(QuickItems::popupOf(menuExit)));
        QVERIFY(QuickItems::drawnAgain(m_main));
        QVERIFY(menuExit->isVisible() && menuExit->width() > 0);
        QCOMPARE(menuExit->property("text").toString(), QString::fromUtf8("Выход"));
        const QImage menuShot = DisplayServer::grabScreen(m_main);
        menuShot.save(screenshotPath("language-ru-menu"));
        const QRect exitArea =
            menuExit->mapRectToScene(QRectF(0, 0, menuExit->width(), menuExit->height())).toRect();
        QVERIFY(DisplayServer::sameShare(menuShot.copy(exitArea), m_main->grabWindow().copy(exitArea)) >
                0.97);
        QVERIFY(DisplayServer::keys("Escape"));
        QTRY_VERIFY(!menuExit->isVisible());
        const QImage russian = grabAndSave(m_main, "language-ru");
        const QRect tabArea = tab->mapRectToScene(QRectF(0, 0, tab->width(), tab->height())).toRect();
        QVERIFY(english.copy(tabArea) != russian.copy(tabArea));

        // Another name changes nothing (the retranslation still runs).
        translator->setLocale("de");
        QCOMPARE(tab->property("text").toString(), QString::fromUtf8("Рабочий стол"));

        translator->setLocale("en");
        QCOMPARE(tab->property("text").toString(), QString("Desktop"));
        QCOMPARE(grabAndSave(m_main, "language-en-again").copy(tabArea), english.copy(tabArea));
    }

    // With "ru" stored, a main window is in Russian from its first showing;
    // any other value ("eng", the default, among them) leaves it English.
    void mainWindowTakesStoredLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("tabText");
        QTest::addColumn<QString>("exitText");
        QTest::addColumn<QString>("locale");
        QTest::newRow("ru") << "ru" << QString::fromUtf8("Рабочий стол") << QString::fromUtf8("Выход")
                            << "ru_RU";
        QTest::newRow("eng") << "eng"
                             << "Desktop"
                             << "Exit"
                             << "en_US";
        QTest::newRow("en") << "en"
                            << "Desktop"
                            << "Exit"
                            << "en_US";
    }
    void mainWindowTakesStoredLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(QString, tabText);
        QFETCH(QString, exitText);
        QFETCH(QString, locale);
        auto* settings = SpSingleton<VexoCore::SettingsSimple>::instance();
        settings->setValue("generalSettings/lang", lang);
        QQmlApplicationEngine engine;
        VexoDesktopMediaClient::Translator translator(&engine);
        QQmlContext* context = engine.rootContext();
        context->setContextProperty("TR", &translator);
        context->setContextProperty("NET", m_engine->rootContext()->contextProperty("NET"));
        context->setContextProperty("SETTINGS", settings);
        engine.load(QUrl("qrc:/qml/main/Main.qml"));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        // The language comes with the window's first showing, after the sign-in.
        QVERIFY(QMetaObject::invokeMethod(window, "loginSuccessSignal"));
        QCOMPARE(QuickItems::named(window, "tabDesktop")->property("text").toString(), tabText);
        // The menu's Exit and the pages' locale (dates, month names) follow.
        QObject* menuExit = window->findChild<QObject*>("menuExit");
        QVERIFY(menuExit);
        QCOMPARE(menuExit->property("text").toString(), exitText);
        QObject* globalObjects = window->findChild<QObject*>("globalObjects");
        QVERIFY(globalObjects);
        QCOMPARE(globalObjects->property("locale").value<QLocale>().name(), locale);
        translator.setLocale("en");
        settings->setValue("generalSettings/lang", "eng");
    }

    // A user that the administrator adds in the Users window, with a
    // password, signs in "By IP address" from another machine (the program
    // run in a network namespace of the test): the login is typed, the
    // password too, and only its hash is kept. The new user has its YouTube
    // and Telegram settings rows from the start.
    void newUserSignsInByAddressFromAnotherMachine()
    {
        NetNamespace other;
        if (!other.valid())
            QSKIP(qPrintable("needs a network namespace: " + other.error()));
        ServerRun server;
        QVERIFY(server.valid());
        server.writeSettings({{"server/port", m_port}, {"p2pServer/port", freeTcpPort()}});
        server.start();
        QVERIFY(ServerRun::waitListening(m_port));

        // The login window again: the places of its fields "By IP address"
        // are those of the program's own window (same file, same size).
        m_login->show();
        QVERIFY(DisplayServer::waitShown(m_login));
        QVERIFY(QuickItems::choose(m_login, QuickItems::named(m_login, "connectCombo"), "By IP address",
                                   QuickItems::Match::ListEntry));
        QQuickItem* userField = QuickItems::named(m_login, "userCombo");
        QQuickItem* passwordField = QuickItems::named(m_login, "userPasswordField");
        QQuickItem* connect = QuickItems::named(m_login, "connectButton");
        QVERIFY(userField && passwordField && connect);
        QTRY_VERIFY(userField->isVisible() && passwordField->isVisible());
        QVERIFY(!QuickItems::named(m_login, "passwordField")->isVisible()); // the relay key
        // The rows shown take their places when the window is next laid
        // out, which comes before its next frame: until then the fields keep
        // those of the mode before.
        QVERIFY(QuickItems::drawnAgain(m_login));
        const auto place = [](QQuickItem* item, qreal x)
        { return item->mapToScene(QPointF(x, item->height() / 2)).toPoint(); };
        const QPoint userAt = place(userField, 30);
        const QPoint passwordAt = place(passwordField, 30);
        const QPoint connectAt = place(connect, connect->width() / 2);
        QVERIFY2(userAt.y() < passwordAt.y() && passwordAt.y() < connectAt.y(),
                 qPrintable(QString("user %1, password %2, Connect %3")
                                .arg(userAt.y())
                                .arg(passwordAt.y())
                                .arg(connectAt.y())));
        grabAndSave(m_login, "startup-login-by-address");

        // The administrator signs in locally with real clicks.
        QVERIFY(QuickItems::choose(m_login, QuickItems::named(m_login, "connectCombo"), "Local",
                                   QuickItems::Match::ListEntry));
        QTRY_VERIFY(passwordField->isVisible() && !userField->isVisible());
        QVERIFY(DisplayServer::click(connect));
        QTRY_VERIFY_WITH_TIMEOUT(!m_login->isVisible(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::named(m_main, "footerState")->property("text").toString(),
                                  QString("Connected"), 10000);

        // Menu, Users, Add: login and the password twice, typed.
        QVERIFY(DisplayServer::waitShown(m_main, 10000));
        QQuickItem* menu = QuickItems::withText(QuickItems::named(m_main, "titleBar"), "Menu");
        auto* menuUsers = m_main->findChild<QQuickItem*>("menuUsers");
        QVERIFY(menu && menuUsers);
        QObject* menuPopup = QuickItems::popupOf(menuUsers);
        QVERIFY(menuPopup);
        const auto menuOpen = [&] { return menuPopup->property("opened").toBool(); };
        QTRY_VERIFY_WITH_TIMEOUT(
            menuOpen() || (DisplayServer::click(menu) && QuickItems::waitOpened(menuPopup, 2000)), 15000);
        QVERIFY(menuUsers->isVisible() && menuUsers->width() > 0);
        QVERIFY(DisplayServer::click(menuUsers));
        QQuickWindow* users = DisplayServer::waitWindow("userTable");
        QVERIFY(users);
        QVERIFY(DisplayServer::click(QuickItems::named(users->contentItem(), "addUserButton")));
        QQuickWindow* editor = DisplayServer::waitWindow("userEditor");
        QVERIFY(editor);
        const QString password = "Dora-7pw";
        for (const QPair<const char*, QString>& field : QList<QPair<const char*, QString>>{
                 {"loginField", "dora"}, {"passwordField", password}, {"passwordAgainField", password}})
        {
            QQuickItem* edit = QuickItems::textEditOf(QuickItems::named(editor->contentItem(), field.first));
            QVERIFY2(QuickItems::focusByClick(edit), field.first);
            QVERIFY(DisplayServer::type(field.second));
            QTRY_COMPARE(edit->property("text").toString(), field.second);
        }
        QVERIFY(DisplayServer::click(QuickItems::named(editor->contentItem(), "userEditorOk")));
        QTRY_VERIFY_WITH_TIMEOUT(!DisplayServer::shownWindow("userEditor"), 10000);

        // The server made the new user's settings rows with the user.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "startupSuite");
            db.setDatabaseName(server.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
            const auto count = [&](const QString& sql)
            {
                QSqlQuery q(db);
                return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
            };
            QTRY_COMPARE_WITH_TIMEOUT(count("SELECT count(*) FROM users WHERE sign='dora'"), 1, 10000);
            for (const char* table : {"youtubeSettings", "telegramSettings"})
                QVERIFY2(count(QString("SELECT count(*) FROM %1 WHERE rstIdOwner="
                                       "(SELECT id FROM users WHERE sign='dora')")
                                   .arg(table)) == 1,
                         table);
        }
        QSqlDatabase::removeDatabase("startupSuite");
        grabAndSave(users, "startup-users-added");

        // The program on the other machine, "By IP address" to this one.
        QTemporaryDir otherRoot;
        QVERIFY(otherRoot.isValid());
        const QString bin = otherRoot.path() + "/bin";
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(otherRoot.path() + "/etc"));
        QVERIFY(QFile::copy(QString(CORVANE_BINARY_DIR) + "/bin/vexoscope", bin + "/vexoscope"));
        QFile::setPermissions(bin + "/vexoscope", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString otherSettings = otherRoot.path() + "/etc/vexoDesktopMediaClient.conf";
        {
            QSettings stored(otherSettings, QSettings::IniFormat);
            stored.setValue("server/ip", other.hostAddress().toString());
            stored.setValue("server/port", m_port);
            stored.setValue("generalSettings/connectionType", "byIP");
        }
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QUICK_BACKEND", "software");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(bin);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start("ip", {"netns", "exec", other.name(), bin + "/vexoscope"});
        QVERIFY(program.waitForStarted(10000));
        const QString pid = QString::number(program.processId());
        const auto programWindow = [&](const QString& name)
        {
            const QStringList ids =
                DisplayServer::searchWindows({"--all", "--onlyvisible", "--pid", pid, "--name", name});
            for (const QString& id : ids)
                if (DisplayServer::windowInfo(id).contains("Map State: IsViewable"))
                    return id;
            return QString();
        };
        QString login;
        // The waits below look again after they saw it (their last look
        // checks): a window once found is kept.
        QTRY_VERIFY_WITH_TIMEOUT(!login.isEmpty() || !(login = programWindow("^Quendra$")).isEmpty(),
                                 30000);
        QRect g;
        QTRY_VERIFY_WITH_TIMEOUT((g = DisplayServer::geometry(login)).isValid(), 10000);
        QCOMPARE(g.size(), m_login->size());
        // The keyboard goes to the other program's window before the first
        // click: the X server then hands it each click and the keys after it
        // in the order sent, however late the program reads them.
        DisplayServer::xdotool({"windowraise", login});
        DisplayServer::xdotool({"windowfocus", "--sync", login});
        QTRY_COMPARE_WITH_TIMEOUT(DisplayServer::run("xdotool", {"getwindowfocus"}).trimmed(), login, 10000);
        const auto typeAt = [&](const QPoint& at, const QString& text)
        {
            QVERIFY(DisplayServer::syncClick(g.topLeft() + at));
            // The click went to that window, not to one of this process.
            QCOMPARE(DisplayServer::run("xdotool", {"getmouselocation", "--shell"})
                         .section("WINDOW=", 1)
                         .trimmed(),
                     login);
            QVERIFY(DisplayServer::keys("ctrl+a"));
            QVERIFY(DisplayServer::type(text));
        };
        typeAt(userAt, "dora");
        typeAt(passwordAt, password);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, g.x(), g.y(), g.width(), g.height())
            .save(screenshotPath("startup-other-machine-login"));
        // Connect is enabled once the program's probe reached this machine;
        // a click while it is not yet goes unanswered and is given again
        // while the login window is still there.
        QString main;
        const auto signedIn = [&]
        { return !main.isEmpty() || !(main = programWindow("^Quendra 6\\.3$")).isEmpty(); };
        QTRY_VERIFY_WITH_TIMEOUT(signedIn() || (!programWindow("^Quendra$").isEmpty() &&
                                                DisplayServer::syncClick(g.topLeft() + connectAt) &&
                                                QTest::qWaitFor(signedIn, 10000)),
                                 60000);
        QTRY_VERIFY_WITH_TIMEOUT(programWindow("^Quendra$").isEmpty(), 10000);
        const QRect mg = DisplayServer::geometry(main);
        QVERIFY(mg.isValid());
        QGuiApplication::primaryScreen()
            ->grabWindow(0, mg.x(), mg.y(), mg.width(), mg.height())
            .save(screenshotPath("startup-other-machine-main"));

        // Kept: the login and the password's hash, never the password.
        {
            QSettings stored(otherSettings, QSettings::IniFormat);
            QCOMPARE(stored.value("server/user").toString(), QString("dora"));
            QCOMPARE(stored.value("server/pwd").toString(), VexoCore::Utils::getPwdHash(password));
        }
        QFile file(otherSettings);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(password.toUtf8()));

        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QObject* net = m_engine->rootContext()->contextProperty("NET").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(net, "closeConnectionSignal"));
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::named(m_main, "footerState")->property("text").toString(),
                                  QString("Disconnected"), 5000);
        QCOMPARE(server.stop(), 0);
    }

private:
    QString binPath(const QString& name) const { return m_root.path() + "/bin/" + name; }
    QString settingsPath() const { return m_root.path() + "/etc/vexoDesktopMediaClient.conf"; }

    QTemporaryDir m_root;
    QString m_previousDir;
    quint16 m_port = 0;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_login = nullptr;
    QQuickWindow* m_main = nullptr;
};

#include "../vexoClientController/QmlTestMain.h"
VEXO_QML_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
