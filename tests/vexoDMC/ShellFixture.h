#pragma once
// The desktop client run in the test's process as the program runs it, in a
// media server's run folder (bin/ as the current directory, the client's
// settings beside the server's in etc/), with helpers to find and click the
// QML items of its windows (the search of an item tree is QuickItems'). The
// application's quit (last window closed, or the QML's Qt.quit()) is turned
// into a counted request so that the suite goes on after the client asks to
// end.
// Thread: the test's main thread. Owner: the suite.
#include "DisplayServer.h"
#include "QuickItems.h"
#include "vexoDMC/Bootstrap.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QtTest>
#include <memory>

class ShellFixture
{
public:
    // Writes the client's settings, then runs the client's start-up.
    bool start(const QString& root, const QVariantMap& clientSettings)
    {
        {
            QDir(root).mkpath("etc");
            QSettings stored(root + "/etc/vexoDesktopMediaClient.conf", QSettings::IniFormat);
            for (auto it = clientSettings.begin(); it != clientSettings.end(); ++it)
                stored.setValue(it.key(), it.value());
        }
        m_previousDir = QDir::currentPath();
        if (!QDir::setCurrent(root + "/bin"))
            return false;
        useSoftwareScene();
        QGuiApplication::setQuitOnLastWindowClosed(false);
        VexoDesktopMediaClient::Bootstrap::setRootFolder(root);
        engine.reset(new QQmlApplicationEngine);
        QObject::disconnect(engine.get(), &QQmlEngine::quit, nullptr, nullptr);
        QObject::connect(engine.get(), &QQmlEngine::quit, [this] { ++quitRequests; });
        VexoDesktopMediaClient::Bootstrap::init(*engine, *qGuiApp);
        if (engine->rootObjects().size() != 2)
            return false;
        login = qobject_cast<QQuickWindow*>(engine->rootObjects().at(0));
        main = qobject_cast<QQuickWindow*>(engine->rootObjects().at(1));
        return login && main;
    }

    // The login window's Connect pressed by the pointer once it can be:
    // true when the main window shows, signed in with one connection.
    // Each step waits generously (a server started just before signs in
    // late on a machine with every core busy); a step that fails says which.
    bool signInThroughLogin()
    {
        const auto failed = [](const char* step)
        {
            qWarning("signing in through the login window: %s", step);
            return false;
        };
        QQuickItem* connect = item(login, "connectButton");
        if (!QTest::qWaitFor([connect] { return connect && connect->isEnabled(); }, 30000))
            return failed("the connect button is not there or not enabled within 30 s");
        if (!DisplayServer::waitShown(login, 30000))
            return failed("the login window is not shown within 30 s");
        if (!DisplayServer::click(connect))
            return failed("the click on the connect button did not reach the X server");
        if (!QTest::qWaitFor([this] { return main->isVisible(); }, 60000))
            return failed("the main window is not made visible within 60 s");
        if (!DisplayServer::waitShown(main, 30000))
            return failed("the main window is not shown within 30 s");
        if (!QTest::qWaitFor([this] { return net("amountAuthorizedConnections").toLongLong() == 1; }, 30000))
            return failed("no signed-in connection within 30 s");
        return true;
    }

    // The client's windows draw with Qt Quick's software back end, as the
    // suites that run the program itself start it, unless the environment
    // names a back end: on the test display OpenGL is Mesa's software
    // rasteriser, which draws every frame whole with a thread on every core
    // (most of a window suite's CPU while cameras play). The OpenGL back end
    // is tst_vexoDMC_videoItemsOpenGL's. Takes effect only before the
    // process's first Qt Quick window.
    static void useSoftwareScene()
    {
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
    }

    void stop()
    {
        VexoDesktopMediaClient::Bootstrap::stopNetwork();
        engine.reset();
        VexoDesktopMediaClient::Bootstrap::setRootFolder(QString());
        QDir::setCurrent(m_previousDir);
    }

    // An item of the window by its object name: among the window's children,
    // else in its visual tree (a frame shown in a window of its own belongs to
    // the object that made it).
    static QQuickItem* item(QQuickWindow* window, const char* name)
    {
        if (!window)
            return nullptr;
        if (auto* found = window->findChild<QQuickItem*>(name))
            return found;
        return visualItem(window->contentItem(), name);
    }
    static QQuickItem* visualItem(QQuickItem* root, const char* name)
    {
        return QuickItems::visualItem(root, name);
    }
    static QString text(QQuickWindow* window, const char* name)
    {
        QQuickItem* found = item(window, name);
        return found ? found->property("text").toString() : QString("<no item %1>").arg(name);
    }
    // A real left click (through the X server) in the middle of the item,
    // once the X server shows its window; a synthetic one without a display.
    static void click(QQuickItem* target)
    {
        QVERIFY(target);
        if (DisplayServer::available())
        {
            QVERIFY(DisplayServer::click(target));
            return;
        }
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(target->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // A top-level window of the client by its object name, or null.
    static QQuickWindow* window(const QString& objectName)
    {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == objectName && w->isVisible())
                return qobject_cast<QQuickWindow*>(w);
        return nullptr;
    }
    // What the client's event loop had queued (reactions to a change,
    // windows shown later by Qt.callLater, the players' reports) has run
    // once a call queued after it ran, twice over.
    static bool queuedWorkDone()
    {
        for (int round = 0; round < 2; ++round)
        {
            bool ran = false;
            QMetaObject::invokeMethod(
                qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
            if (!QTest::qWaitFor([&ran] { return ran; }, 30000))
                return false;
        }
        return true;
    }
    // The tile of the main window's grid cell by its index ("tile<index>" in
    // the cell's holder), or null.
    QQuickItem* tile(int index) const
    {
        QObject* grid = item(main, "tileGrid");
        const QVariantList cells = grid ? grid->property("cells").toList() : QVariantList();
        auto* holder =
            index < cells.size() ? qobject_cast<QQuickItem*>(cells.at(index).value<QObject*>()) : nullptr;
        return holder ? holder->findChild<QQuickItem*>(QString("tile%1").arg(index)) : nullptr;
    }
    // The grid's tile that shows the camera, or null.
    QQuickItem* tileOf(qint64 deviceId) const
    {
        QObject* grid = item(main, "tileGrid");
        const int cells = grid ? grid->property("cells").toList().size() : 0;
        for (int i = 0; i < cells; ++i)
        {
            QQuickItem* t = tile(i);
            if (t && t->property("deviceId").toLongLong() == deviceId)
                return t;
        }
        return nullptr;
    }
    // Instead of a quiet period: a request of the client's own (the global
    // device controller's "trInfo" for one of its cameras) and its answer.
    // The media server serves a connection's requests in order and the
    // client handles what arrives in order: by the answer, what the client
    // sent before has been served and the answers to it handled.
    bool clientCaughtUp(qint64 deviceId) const
    {
        QObject* globals = main ? main->findChild<QObject*>("globalObjects") : nullptr;
        QObject* devices = globals ? globals->property("deviceController").value<QObject*>() : nullptr;
        if (!devices)
            return false;
        QSignalSpy infos(devices, SIGNAL(saInfo(QJsonObject)));
        const QJsonObject which{{"id", deviceId}};
        return QMetaObject::invokeMethod(devices, "trInfo", Q_ARG(QJsonObject, which)) &&
               QTest::qWaitFor([&infos] { return !infos.isEmpty(); }, 30000);
    }
    // A property of the network object the QML sees as "NET".
    QVariant net(const char* property) const
    {
        QObject* proxy = engine->rootContext()->contextProperty("NET").value<QObject*>();
        return proxy ? proxy->property(property) : QVariant();
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* login = nullptr;
    QQuickWindow* main = nullptr;
    int quitRequests = 0;

private:
    QString m_previousDir;
};
