// What the live page's parts do when the user moves them, against the real
// media server with two cameras on RTSP test servers, driven by real pointer
// events (xdotool) on the test display. A tile dragged off the grid and
// released elsewhere stays a window the X server shows, its camera playing,
// stored as "tileIndex" -1; a double click switches its full screen; the
// window dropped on a free cell goes there, dropped on a camera's cell it
// takes that cell and the camera there becomes the window; with the server
// gone, a window dropped on a cell says so and stays a window; a camera deleted
// from its window's menu takes the window along; closing a window puts its
// camera into a free cell; the program started again shows a camera left as
// a window in its window again, in its place. The events table dragged to
// the right half of the page docks there and the left column closes;
// released over the tool bar it floats with both columns closed; its window
// closed, it docks where it came from; dragged to the left half it docks
// there again.
#include "DisplayServer.h"
#include "FreePort.h"
#include "ProgramWindows.h"
#include "QuickItems.h"
#include "RtspTestServer.h"
#include "Screenshots.h"
#include "ServerDevices.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "WireTestClient.h"
#include "vexoCore/JsonText.h"

#include <QCursor>
#include <QProcess>
#include <QQmlContext>
#include <QScreen>
#include <QtTest>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

class TestLiveDocking : public QObject
{
    Q_OBJECT

    ServerRun m_server;
    ShellFixture m_client;
    RtspTestServer m_cameras[2];
    WireTestClient m_wire;
    quint16 m_port = 0;
    qint64 m_ids[2] = {0, 0};
    int m_rtspType = 0; // the device type of RTSP cameras

    QQuickWindow* main() { return m_client.main; }
    QQuickItem* tile(int index) { return m_client.tile(index); }
    QQuickItem* tileOf(qint64 id) { return m_client.tileOf(id); }
    int cellOf(qint64 id)
    {
        QQuickItem* t = tileOf(id);
        return t ? t->property("tileIndex").toInt() : -1;
    }
    // The windows that show a camera outside the grid and that the X server
    // shows, by camera.
    static QQuickWindow* detachedWindow(qint64 id)
    {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == QLatin1String("detachedTile") && w->isVisible() &&
                w->property("deviceId").toLongLong() == id)
                return qobject_cast<QQuickWindow*>(w);
        return nullptr;
    }
    static int detachedCount()
    {
        int count = 0;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            count += w->objectName() == QLatin1String("detachedTile") && w->isVisible();
        return count;
    }
    static QQuickItem* tileIn(QQuickWindow* window)
    {
        return window ? window->property("tile").value<QQuickItem*>() : nullptr;
    }
    static QObject* player(QQuickItem* tile)
    {
        return tile ? tile->property("player").value<QObject*>() : nullptr;
    }
    static int frames(QQuickItem* tile)
    {
        QObject* p = player(tile);
        return p ? p->property("frameCount").toInt() : -1;
    }
    static bool plays(QQuickItem* tile)
    {
        QObject* p = player(tile);
        return p && p->property("state").toInt() == 3;
    }
    // The tile plays: its player's frames go on and the screen's pixels of
    // it change.
    static void verifyPlaying(QQuickItem* t)
    {
        QVERIFY(t);
        QTRY_VERIFY_WITH_TIMEOUT(plays(t), 30000);
        const int before = frames(t);
        QTRY_VERIFY_WITH_TIMEOUT(frames(t) >= before + 10, 30000);
        QImage first;
        QTRY_VERIFY_WITH_TIMEOUT((first = DisplayServer::onScreen(t), distinctColours(first) > 4), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::onScreen(t) != first, 30000);
    }
    int storedTileIndex(qint64 id)
    {
        for (const QJsonValue& row : m_wire.ask("device_trGetList", DTO()).value("entries").toArray())
            if (row.toObject().value("id").toVariant().toLongLong() == id)
                return row.toObject().value("tileIndex").toVariant().toInt();
        return -100;
    }
    // A place off the grid: on the events table, near its right edge (a
    // window held by its middle there stays on the screen).
    QPoint offTheGrid()
    {
        QQuickItem* table = ShellFixture::item(main(), "eventsTable");
        return table ? DisplayServer::screenPoint(table, QPointF(table->width() - 40, table->height() / 2))
                     : QPoint();
    }
    // The middle of a window as the X server has it.
    static QPoint middleOf(QWindow* window)
    {
        const QPoint origin = DisplayServer::screenPosition(window);
        return origin + QPoint(window->width() / 2, window->height() / 2);
    }
    // The screen shows the window as Qt draws it now (a window that went
    // from over it is gone from the screen too; the live tiles and a camera's
    // window over the page may differ); the main window's area of the screen
    // is saved for a look.
    void shownAsDrawn(QQuickWindow* window, const QString& name)
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            DisplayServer::sameShare(DisplayServer::grabScreen(window), window->grabWindow()) > 0.9, 10000);
        DisplayServer::grabScreen(main()).save(screenshotPath(name));
    }
private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("xdotool").isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display and xdotool");
        QVERIFY(m_server.valid());
        QVERIFY((m_port = ServerDevices::startSignedIn(m_server, m_wire)) != 0);
        QVERIFY((m_rtspType = ServerDevices::rtspType(m_wire)) > 0);
        QVERIFY(ServerDevices::removeAll(m_wire));
        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 10;
        options.audio = false;
        const char* names[2] = {"gate", "hall"};
        for (int i = 0; i < 2; ++i)
        {
            options.pattern = i == 0 ? "ball" : "smpte";
            QVERIFY2(m_cameras[i].start(options), qPrintable(m_cameras[i].errorText()));
            QVERIFY((m_ids[i] =
                         ServerDevices::addCamera(m_wire, m_rtspType, names[i], m_cameras[i].url(), i)) > 0);
        }
        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port}}));
        QVERIFY(m_client.signInThroughLogin());
        QTRY_VERIFY_WITH_TIMEOUT(tileOf(m_ids[0]) == tile(0), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(tileOf(m_ids[1]) == tile(1), 20000);
    }

    void cleanupTestCase()
    {
        m_client.stop();
        for (RtspTestServer& camera : m_cameras)
            camera.stop();
    }

    // Dragged off the grid onto the events table and released there, the
    // camera stays a window that the X server shows, its picture moving; its
    // cell is free and "tileIndex" -1 is stored. A double click in it goes
    // full screen, another comes back.
    void tileDraggedOffTheGridStaysAWindow()
    {
        verifyPlaying(tile(0));
        QVERIFY(DisplayServer::drag(DisplayServer::screenPoint(tile(0)), offTheGrid()));

        QQuickWindow* window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = detachedWindow(m_ids[0])) != nullptr, 10000);
        QVERIFY(DisplayServer::waitShown(window, 10000));
        QCOMPARE(detachedCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(tile(0)->property("empty").toBool(), 5000);
        QVERIFY(!tileOf(m_ids[0]));
        QCOMPARE(tileIn(window)->property("tileIndex").toInt(), -1);
        QTRY_COMPARE_WITH_TIMEOUT(storedTileIndex(m_ids[0]), -1, 10000);
        // Where it was released: over the table, not back on the grid.
        const QRect placed(DisplayServer::screenPosition(window), window->size());
        QVERIFY2(placed.contains(offTheGrid()), qPrintable(QString("%1,%2 %3x%4")
                                                               .arg(placed.x())
                                                               .arg(placed.y())
                                                               .arg(placed.width())
                                                               .arg(placed.height())));
        verifyPlaying(tileIn(window));
        DisplayServer::grabScreen(window).save(screenshotPath("liveDocking-detached-window"));
        // The other camera plays on in its cell.
        verifyPlaying(tileOf(m_ids[1]));

        const QSize normal = window->size();
        DisplayServer::clickAtPoint(middleOf(window), 1, 2);
        QTRY_COMPARE_WITH_TIMEOUT(window->visibility(), QWindow::FullScreen, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::geometry(QString::number(window->winId())).size() ==
                                     window->screen()->size(),
                                 10000);
        QVERIFY(DisplayServer::waitShown(window));
        DisplayServer::grabScreen(window).save(screenshotPath("liveDocking-detached-full-screen"));
        DisplayServer::clickAtPoint(middleOf(window), 1, 2);
        QTRY_COMPARE_WITH_TIMEOUT(window->visibility(), QWindow::Windowed, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), normal, 10000);
        QVERIFY(detachedWindow(m_ids[0]) == window);
    }

    // The window dragged onto a free cell goes into it and is stored there;
    // torn off again and dropped on the other camera's cell, it takes that
    // cell and the other camera becomes the window, where this one started.
    void windowDroppedOnCells()
    {
        QQuickWindow* window = detachedWindow(m_ids[0]);
        QVERIFY(window);
        const int target = 5;
        QVERIFY(tile(target)->property("empty").toBool());
        QVERIFY(DisplayServer::drag(middleOf(window), DisplayServer::screenPoint(tile(target))));
        QTRY_COMPARE_WITH_TIMEOUT(cellOf(m_ids[0]), target, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(detachedCount(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(storedTileIndex(m_ids[0]), target, 10000);
        verifyPlaying(tile(target));
        // No "Add camera" editor for the cell it left or landed on.
        QVERIFY(!ShellFixture::window("deviceEditor"));

        // Off again, then onto the cell of the second camera.
        QVERIFY(DisplayServer::drag(DisplayServer::screenPoint(tile(target)), offTheGrid()));
        QTRY_VERIFY_WITH_TIMEOUT((window = detachedWindow(m_ids[0])) != nullptr, 10000);
        QVERIFY(DisplayServer::waitShown(window, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(storedTileIndex(m_ids[0]), -1, 10000);
        const QPoint started = DisplayServer::screenPosition(window);
        const int second = cellOf(m_ids[1]);
        QVERIFY(second >= 0);
        QVERIFY(DisplayServer::drag(middleOf(window), DisplayServer::screenPoint(tile(second))));
        QTRY_COMPARE_WITH_TIMEOUT(cellOf(m_ids[0]), second, 10000);
        QQuickWindow* swapped = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((swapped = detachedWindow(m_ids[1])) != nullptr, 10000);
        QVERIFY(DisplayServer::waitShown(swapped, 10000));
        QCOMPARE(detachedCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(DisplayServer::screenPosition(swapped), started, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(storedTileIndex(m_ids[0]), second, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(storedTileIndex(m_ids[1]), -1, 10000);
        verifyPlaying(tileIn(swapped));
        verifyPlaying(tile(second));
    }

    // With the server gone, the window dropped on a free cell says that the
    // connection is lost and stays a window the X server shows (the cell's
    // place could be sent to no one); the cell stays free, and back online
    // the camera is still stored as a window.
    void windowDroppedOnACellWhileOfflineStaysAWindow()
    {
        QQuickWindow* window = detachedWindow(m_ids[1]);
        QVERIFY(window);
        QObject* globals = main()->findChild<QObject*>("globalObjects");
        QVERIFY(globals);
        const qint64 signIns = m_client.net("amountAuthorizedConnections").toLongLong();
        QCOMPARE(m_server.stop(SIGKILL), -2);
        QTRY_VERIFY_WITH_TIMEOUT(!globals->property("networkConnectionState").toBool(), 30000);
        int free = -1;
        for (int i = 0; tile(i) && free < 0; ++i)
            if (tile(i)->property("empty").toBool())
                free = i;
        QVERIFY(free >= 0);
        QVERIFY(DisplayServer::drag(middleOf(window), DisplayServer::screenPoint(tile(free))));
        QQuickWindow* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = DisplayServer::shownWindowTitled("Network error")) != nullptr,
                                 30000);
        QCOMPARE(ShellFixture::text(dialog, "text"), QString("Connection is lost. Try again later..."));
        QCOMPARE(detachedWindow(m_ids[1]), window);
        QVERIFY(DisplayServer::isShown(window));
        QVERIFY(tile(free)->property("empty").toBool());
        QCOMPARE(cellOf(m_ids[1]), -1);
        DisplayServer::clickAt(ShellFixture::item(dialog, "dialogButton1"));
        QTRY_VERIFY_WITH_TIMEOUT(!DisplayServer::shownWindowTitled("Network error"), 30000);

        m_server.start();
        QVERIFY(ServerRun::waitListening(m_port));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.net("amountAuthorizedConnections").toLongLong(), signIns + 1,
                                  30000);
        m_wire.disconnect();
        QVERIFY(m_wire.signIn(m_port, "admin"));
        QCOMPARE(storedTileIndex(m_ids[1]), -1);
        QCOMPARE(detachedWindow(m_ids[1]), window);
        verifyPlaying(tileIn(window));
    }

    // The events table: dragged by its title bar to the right half it docks
    // on the right and the left column closes; released over the tool bar
    // it floats as a window the X server shows, both columns closed; its
    // window closed, it docks on the right again; dragged to the left half
    // it docks left and the right column closes. The same by quick drags.
    void eventsTableDocksLeftOrRightOrFloats()
    {
        QQuickItem* table = ShellFixture::item(main(), "eventsTable");
        QQuickItem* left = ShellFixture::item(main(), "leftContainer");
        QQuickItem* right = ShellFixture::item(main(), "rightContainer");
        QVERIFY(table && left && right);
        QCOMPARE(table->parentItem(), left);
        QTRY_COMPARE_WITH_TIMEOUT(left->width(), 410.0, 5000);
        QCOMPARE(right->width(), 0.0);
        QQuickItem* leftDrop = ShellFixture::item(main(), "leftEventsDrop");
        QQuickItem* rightDrop = ShellFixture::item(main(), "rightEventsDrop");
        QVERIFY(leftDrop && rightDrop);
        const auto titleOf = [&]
        {
            QQuickItem* bar = table->property("titleBar").value<QQuickItem*>();
            return DisplayServer::screenPoint(bar, QPointF(20, bar->height() / 2));
        };
        const QPoint rightHalf = DisplayServer::screenPoint(rightDrop);
        const QPoint leftHalf = DisplayServer::screenPoint(leftDrop);

        QVERIFY(DisplayServer::drag(titleOf(), rightHalf));
        QTRY_COMPARE_WITH_TIMEOUT(table->parentItem(), right, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(right->width(), 410.0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(left->width(), 0.0, 10000);
        QVERIFY(!table->property("isWindow").toBool());
        QVERIFY(table->window() == main());
        QTRY_VERIFY_WITH_TIMEOUT(table->isVisible() && DisplayServer::isShown(main()), 10000);
        // On the screen: the table's right edge is the page's.
        QTRY_COMPARE_WITH_TIMEOUT(qRound(table->mapToGlobal(QPointF(table->width(), 0)).x()),
                                  qRound(rightDrop->mapToGlobal(QPointF(rightDrop->width(), 0)).x()), 10000);
        shownAsDrawn(main(), "liveDocking-events-right");
        // The Filter button's frame stands clear of the column's edge.
        QQuickItem* filter = ShellFixture::item(main(), "eventsFilterButton");
        QVERIFY(filter && filter->isVisible());
        const qreal filterRight = filter->mapToItem(table, QPointF(filter->width(), 0)).x();
        QVERIFY2(filterRight <= table->width() - 3,
                 qPrintable(QString("the button ends at %1 of %2").arg(filterRight).arg(table->width())));

        // Over the tool bar: no drop area there, the table floats.
        QVERIFY(DisplayServer::drag(
            titleOf(), DisplayServer::screenPoint(ShellFixture::item(main(), "desktopToolBar"))));
        QTRY_VERIFY_WITH_TIMEOUT(table->property("isWindow").toBool(), 10000);
        QQuickWindow* floating = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((floating = qobject_cast<QQuickWindow*>(table->window())) != main(), 10000);
        QVERIFY(DisplayServer::waitShown(floating, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(right->width(), 0.0, 10000);
        QCOMPARE(left->width(), 0.0);
        shownAsDrawn(floating, "liveDocking-events-floating");

        // Its window closed, the table docks where it came from.
        floating->close();
        QTRY_COMPARE_WITH_TIMEOUT(table->parentItem(), right, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(right->width(), 410.0, 10000);
        QVERIFY(table->window() == main());
        QVERIFY(!table->property("isWindow").toBool());

        QVERIFY(DisplayServer::drag(titleOf(), leftHalf));
        QTRY_COMPARE_WITH_TIMEOUT(table->parentItem(), left, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(left->width(), 410.0, 10000);
        QCOMPARE(right->width(), 0.0);
        QVERIFY(table->window() == main());
        QTRY_COMPARE_WITH_TIMEOUT(qRound(table->mapToGlobal(QPointF(0, 0)).x()),
                                  qRound(leftDrop->mapToGlobal(QPointF(0, 0)).x()), 10000);
        shownAsDrawn(main(), "liveDocking-events-left");

        // Flicked (the pointer's whole way in one move, what a busy computer
        // makes of a quick drag: the drag starts at the move that is its
        // last), the table docks on the right and the left column closes;
        // flicked over the tool bar it floats, both columns closed; its
        // window closed it docks right again, and flicked back it docks left.
        QVERIFY(DisplayServer::drag(titleOf(), rightHalf, 1));
        QTRY_COMPARE_WITH_TIMEOUT(table->parentItem(), right, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(right->width(), 410.0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(left->width(), 0.0, 10000);
        QVERIFY(DisplayServer::drag(
            titleOf(), DisplayServer::screenPoint(ShellFixture::item(main(), "desktopToolBar")), 1));
        QTRY_VERIFY_WITH_TIMEOUT(table->property("isWindow").toBool(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT((floating = qobject_cast<QQuickWindow*>(table->window())) != main(), 10000);
        QVERIFY(DisplayServer::waitShown(floating, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(right->width(), 0.0, 10000);
        QCOMPARE(left->width(), 0.0);
        floating->close();
        QTRY_COMPARE_WITH_TIMEOUT(table->parentItem(), right, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(right->width(), 410.0, 10000);
        QCOMPARE(left->width(), 0.0);
        QVERIFY(DisplayServer::drag(titleOf(), leftHalf, 1));
        QTRY_COMPARE_WITH_TIMEOUT(table->parentItem(), left, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(left->width(), 410.0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(right->width(), 0.0, 10000);
        QVERIFY(table->window() == main());
        QVERIFY(!table->property("isWindow").toBool());
    }

    // A camera deleted from its window's menu (asked first, then OK) takes
    // the window along and comes back nowhere.
    void deletedCameraTakesItsWindowAlong()
    {
        const int windowsBefore = detachedCount();
        const qint64 id = ServerDevices::addCamera(m_wire, m_rtspType, "porch", m_cameras[0].url(), 2);
        QVERIFY(id > 0);
        QTRY_VERIFY_WITH_TIMEOUT(tileOf(id) != nullptr, 30000);
        QVERIFY(DisplayServer::drag(DisplayServer::screenPoint(tileOf(id)), offTheGrid()));
        QQuickWindow* window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = detachedWindow(id)) != nullptr, 10000);
        QVERIFY(DisplayServer::waitShown(window, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(storedTileIndex(id), -1, 10000);

        QQuickItem* t = tileIn(window);
        DisplayServer::clickAtPoint(middleOf(window), 3);
        QObject* menu = t->findChild<QObject*>("tileMenu");
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 30000);
        QVERIFY(DisplayServer::clickMenuEntry(t->findChildren<QQuickItem*>("menuDelete").value(0)));
        QQuickWindow* question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((question = DisplayServer::shownWindow("deleteDeviceQuestion")) != nullptr,
                                 30000);
        DisplayServer::clickAt(ShellFixture::item(question, "dialogButton1"));
        QTRY_VERIFY_WITH_TIMEOUT(!detachedWindow(id), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(storedTileIndex(id), -100, 10000);
        QVERIFY(!tileOf(id));
        QCOMPARE(detachedCount(), windowsBefore);
    }

    // Closing a camera's window puts the camera into the last free cell,
    // stored. Torn off again and left as a window, the program started anew
    // (its own process) shows that camera's window again in its place, its
    // picture moving, and stores no other place for either camera.
    void windowsComeBackAfterARestart()
    {
        QQuickWindow* window = detachedWindow(m_ids[1]);
        QVERIFY(window);
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(tileOf(m_ids[1]) != nullptr, 10000);
        QCOMPARE(detachedCount(), 0);
        const int last = cellOf(m_ids[1]);
        QCOMPARE(last, main()->findChild<QObject*>("tileGrid")->property("cells").toList().size() - 1);
        QTRY_COMPARE_WITH_TIMEOUT(storedTileIndex(m_ids[1]), last, 10000);
        verifyPlaying(tile(last));

        QVERIFY(DisplayServer::drag(DisplayServer::screenPoint(tile(last)), offTheGrid()));
        QTRY_VERIFY_WITH_TIMEOUT((window = detachedWindow(m_ids[1])) != nullptr, 10000);
        QVERIFY(DisplayServer::waitShown(window, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(storedTileIndex(m_ids[1]), -1, 10000);
        const QRect place(DisplayServer::screenPosition(window), window->size());
        const int first = storedTileIndex(m_ids[0]);
        QVERIFY(first >= 0);

        // The client keeps the place once the window rests there.
        QObject* settings = m_client.engine->rootContext()->contextProperty("SETTINGS").value<QObject*>();
        QVERIFY(settings);
        const auto keptPlace = [&]
        {
            QVariant kept;
            QMetaObject::invokeMethod(settings, "value", Q_RETURN_ARG(QVariant, kept),
                                      Q_ARG(QString, "desktop/detachedTiles"), Q_ARG(QVariant, QVariant()));
            const QJsonObject p = VexoCore::JsonText::parse(kept.toString().toUtf8())
                                      .object()
                                      .value(QString::number(m_ids[1]))
                                      .toObject();
            return QRect(p.value("x").toInt(), p.value("y").toInt(), p.value("width").toInt(),
                         p.value("height").toInt());
        };
        QTRY_COMPARE_WITH_TIMEOUT(keptPlace(), place, 10000);
        m_client.stop();
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::shownWindowNamed("^hall$").isEmpty(), 10000);
        const QString program = m_server.binPath("vexoscope");
        QVERIFY(QFile::copy(QString(CORVANE_BINARY_DIR) + "/bin/vexoscope", program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QUICK_BACKEND", "software");
        client.setProcessEnvironment(env);
        client.setWorkingDirectory(m_server.path("bin"));
        client.setStandardOutputFile(QProcess::nullDevice());
        client.setStandardErrorFile(QProcess::nullDevice());
        client.start(program, QStringList());
        QVERIFY(client.waitForStarted(10000));
        QString why;
        QVERIFY2(!ProgramWindows::signIn(0, &why).isEmpty(), qPrintable(why));
        QString shown;
        QTRY_VERIFY_WITH_TIMEOUT(!(shown = DisplayServer::shownWindowNamed("^hall$")).isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(DisplayServer::geometry(shown), place, 10000);
        QVERIFY(DisplayServer::shownWindowNamed("^gate$").isEmpty());
        const auto onScreen = [&]
        {
            const QRect g = DisplayServer::geometry(shown);
            return QGuiApplication::primaryScreen()
                ->grabWindow(0, g.x(), g.y(), g.width(), g.height())
                .toImage();
        };
        // Each look runs xwininfo: the waits count the time, not the looks.
        QImage before;
        QVERIFY(QTest::qWaitFor([&] { return (before = onScreen(), distinctColours(before) > 4); }, 30000));
        QImage now;
        const bool moves = QTest::qWaitFor([&] { return (now = onScreen()) != before; }, 30000);
        if (!moves)
        {
            before.save(screenshotPath("liveDocking-window-after-restart-first"));
            now.save(screenshotPath("liveDocking-window-after-restart-last"));
        }
        QVERIFY2(moves, "the picture of the window did not move within 30 s: its first and last looks are "
                        "liveDocking-window-after-restart-first and -last");
        now.save(screenshotPath("liveDocking-window-after-restart"));
        QCOMPARE(storedTileIndex(m_ids[0]), first);
        QCOMPARE(storedTileIndex(m_ids[1]), -1);
        client.terminate();
        if (!client.waitForFinished(20000))
        {
            client.kill();
            client.waitForFinished(10000);
        }
    }
};

QTEST_MAIN(TestLiveDocking)
#include "tst_liveDocking.moc"
