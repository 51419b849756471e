// The client's dialogs and editors under a window manager (openbox on a
// display of the suite's own), against the real media server, driven by real
// pointer and key events: each belongs to the window it was opened from
// (WM_TRANSIENT_FOR), opens over that window's middle, and stays in front of
// it when the user clicks the main window behind it; a question left open
// never hides behind the window it blocks.
#include "DisplayServer.h"
#include "FreePort.h"
#include "QuickItems.h"
#include "Screenshots.h"
#include "ServerRun.h"
#include "ShellFixture.h"

#include <QPointer>
#include <QtTest>

class TestDialogStacking : public QObject
{
    Q_OBJECT

    ServerRun m_server;
    ShellFixture m_client;

    QQuickWindow* main() { return m_client.main; }
    QQuickItem* item(const char* name) { return ShellFixture::item(main(), name); }

    // The middle of the device table's name column.
    static constexpr int NameX = 310;

    // The window opened from `opener` belongs to it and opens over its
    // middle (as far as the screen lets it).
    static void checkBelongsAndCentred(QQuickWindow* window, QQuickWindow* opener)
    {
        QVERIFY(window && opener);
        QTRY_COMPARE_WITH_TIMEOUT(DisplayServer::transientFor(window), quint64(opener->winId()), 10000);
        const QRect shown = DisplayServer::geometry(QString::number(window->winId()));
        const QRect under = DisplayServer::geometry(QString::number(opener->winId()));
        QVERIFY(shown.isValid() && under.isValid());
        const QRect screen = window->screen()->geometry();
        QPoint expected = under.center() - QPoint(shown.width() / 2, shown.height() / 2);
        expected.setX(qBound(screen.left(), expected.x(), screen.right() + 1 - shown.width()));
        expected.setY(qBound(screen.top(), expected.y(), screen.bottom() + 1 - shown.height()));
        QVERIFY2((shown.topLeft() - expected).manhattanLength() <= 4,
                 qPrintable(QString("window at %1,%2, its opener's middle puts it at %3,%4")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(expected.x())
                                .arg(expected.y())));
    }

    // A point of the main window that no other shown window of the client
    // covers: the middle of the first tab left free, else a corner.
    QPoint freePointOfMain()
    {
        QList<QRect> covered;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w != main() && w->isVisible())
                covered << DisplayServer::geometry(QString::number(w->winId()));
        auto free = [&](const QPoint& p)
        {
            for (const QRect& r : covered)
                if (r.adjusted(-4, -4, 4, 4).contains(p))
                    return false;
            return true;
        };
        for (const char* tab : {"tabDesktop", "tabArchive", "tabSettings", "tabDevices"})
        {
            const QPoint at = DisplayServer::screenPoint(item(tab));
            if (free(at))
                return at;
        }
        const QRect m = DisplayServer::geometry(QString::number(main()->winId()));
        for (const QPoint& at : {m.bottomLeft() + QPoint(20, -10), m.bottomRight() + QPoint(-20, -10),
                                 m.topRight() + QPoint(-200, 10)})
            if (free(at))
                return at;
        return QPoint(-1, -1);
    }

    // A user clicks the main window behind an open question: once the
    // window manager has acted on the click (it passed the press on), the
    // question still stands in front of `above` and that in front of the
    // main window, and the main window's page did not change.
    void clickMainAndCheck(QQuickWindow* question, QQuickWindow* above, const QString& shot)
    {
        QObject* tabBar = item("mainTabBar");
        const QVariant pageBefore = tabBar ? tabBar->property("currentIndex") : QVariant();
        const QPoint at = freePointOfMain();
        QVERIFY2(at.x() >= 0, "no point of the main window is left uncovered");
        DisplayServer::PressCounter pressed(main());
        DisplayServer::clickAtPoint(at);
        QTRY_VERIFY_WITH_TIMEOUT(pressed.presses > 0, 10000);
        DisplayServer::inputHandled();
        QVERIFY(DisplayServer::isViewable(question));
        QVERIFY2(DisplayServer::stackedAbove(question, above),
                 "the question went behind the window it blocks");
        if (above != main())
            QVERIFY2(DisplayServer::stackedAbove(above, main()), "the window went behind the main window");
        if (tabBar)
            QCOMPARE(tabBar->property("currentIndex"), pageBefore);
        QVERIFY(ShellFixture::queuedWorkDone());
        DisplayServer::grabScreen(main()).save(screenshotPath("stacking-" + shot));
    }

    void selectFirstDevice()
    {
        QVERIFY(DisplayServer::click(item("tabDevices")));
        QQuickItem* view = item("deviceTableView");
        QVERIFY(view);
        int top = -1;
        QTRY_VERIFY_WITH_TIMEOUT((top = QuickItems::rowTop(view, 0, NameX)) >= 0, 10000);
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(view, QPointF(NameX, top + 10)));
        QTRY_COMPARE_WITH_TIMEOUT(view->property("currentRow").toInt(), 0, 10000);
    }

    static QQuickItem* button(QQuickWindow* window, const char* text)
    {
        return QuickItems::buttonWithText(window->contentItem(), QString::fromUtf8(text));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(DisplayServer::available());
        QVERIFY(m_server.valid());
        const quint16 port = freeTcpPort();
        m_server.writeSettings({{"p2pServer/port", freeTcpPort()}});
        QVERIFY(m_server.startQuietOn(port));
        QVERIFY(m_client.start(m_server.root(), {{"server/port", port}}));
        QVERIFY(m_client.signInThroughLogin());
    }

    // A window a failed case left open would cover the next case's clicks.
    void cleanup()
    {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w != main() && w != m_client.login && w->isVisible())
                w->close();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]
            {
                for (QWindow* w : QGuiApplication::topLevelWindows())
                    if (w != main() && w->isVisible())
                        return false;
                return true;
            }(),
            10000);
    }

    void cleanupTestCase() { m_client.stop(); }

    // Devices, Delete: the question belongs to the main window, over its
    // middle; a click on the main window leaves it in front; No keeps the
    // camera.
    void deviceDeleteQuestionStaysInFront()
    {
        selectFirstDevice();
        QObject* devices = main()->findChild<QObject*>("globalDeviceController");
        QVERIFY(devices);
        const int rows = QuickItems::rowCount(devices);
        QVERIFY(DisplayServer::click(item("deviceDeleteButton")));
        QQuickWindow* question = DisplayServer::waitWindow("deleteDeviceDialog");
        QVERIFY(question);
        checkBelongsAndCentred(question, main());
        if (QTest::currentTestFailed())
            return;
        clickMainAndCheck(question, main(), "device-delete");
        if (QTest::currentTestFailed())
            return;
        const QPointer<QQuickWindow> open(question);
        QVERIFY(DisplayServer::click(button(question, "No")));
        QTRY_VERIFY_WITH_TIMEOUT(!open || !open->isVisible(), 10000);
        QCOMPARE(QuickItems::rowCount(devices), rows);
    }

    // Devices, Passwords: the table belongs to the main window, its editor
    // to the table; a login added there, then Delete: the question belongs
    // to the table and stays in front of it, the table in front of the main
    // window, when the user clicks the main window; Yes removes the login.
    void passwordDeleteQuestionStaysInFront()
    {
        QVERIFY(DisplayServer::click(item("tabDevices")));
        QVERIFY(DisplayServer::click(item("devicePasswordsButton")));
        QQuickWindow* table = DisplayServer::waitWindow("devicePasswordTable");
        QVERIFY(table);
        checkBelongsAndCentred(table, main());
        if (QTest::currentTestFailed())
            return;

        QVERIFY(
            DisplayServer::click(ShellFixture::visualItem(table->contentItem(), "addDevicePasswordButton")));
        QQuickWindow* editor = DisplayServer::waitWindow("devicePasswordEditor");
        QVERIFY(editor);
        checkBelongsAndCentred(editor, table);
        if (QTest::currentTestFailed())
            return;
        QQuickItem* login =
            QuickItems::textEditOf(ShellFixture::visualItem(editor->contentItem(), "loginField"));
        if (!login)
            login = ShellFixture::visualItem(editor->contentItem(), "loginField");
        QVERIFY(QuickItems::focusByClick(login));
        QVERIFY(DisplayServer::keys("ctrl+a"));
        QVERIFY(DisplayServer::type("gatekeeper", DisplayServer::Handled, 100));
        QQuickItem* password =
            QuickItems::textEditOf(ShellFixture::visualItem(editor->contentItem(), "passwordField"));
        if (!password)
            password = ShellFixture::visualItem(editor->contentItem(), "passwordField");
        QVERIFY(QuickItems::focusByClick(password));
        QVERIFY(DisplayServer::type("s3cret", DisplayServer::Handled, 100));
        const QPointer<QQuickWindow> editing(editor);
        QVERIFY(DisplayServer::click(ShellFixture::visualItem(editor->contentItem(), "devicePasswordOk")));
        QTRY_VERIFY_WITH_TIMEOUT(!editing || !editing->isVisible(), 10000);

        QObject* controller = ShellFixture::visualItem(table->contentItem(), "devicePasswordTableView")
                                  ->property("controller")
                                  .value<QObject*>();
        QVERIFY(controller);
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(controller, "login", "gatekeeper") >= 0, 10000);
        QQuickItem* view = ShellFixture::visualItem(table->contentItem(), "devicePasswordTableView");
        const int row = QuickItems::rowOf(controller, "login", "gatekeeper");
        int top = -1;
        QTRY_VERIFY_WITH_TIMEOUT((top = QuickItems::rowTop(view, row, 150)) >= 0, 10000);
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(view, QPointF(150, top + 10)));
        QTRY_COMPARE_WITH_TIMEOUT(view->property("currentRow").toInt(), row, 10000);

        QVERIFY(DisplayServer::click(
            ShellFixture::visualItem(table->contentItem(), "deleteDevicePasswordButton")));
        QQuickWindow* question = DisplayServer::waitWindow("deleteDevicePasswordDialog");
        QVERIFY(question);
        checkBelongsAndCentred(question, table);
        if (QTest::currentTestFailed())
            return;
        clickMainAndCheck(question, table, "password-delete");
        if (QTest::currentTestFailed())
            return;
        const QPointer<QQuickWindow> open(question);
        QVERIFY(DisplayServer::click(button(question, "Yes")));
        QTRY_VERIFY_WITH_TIMEOUT(!open || !open->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(controller, "login", "gatekeeper") < 0, 10000);
        table->close();
        QTRY_VERIFY_WITH_TIMEOUT(!table->isVisible(), 10000);
    }

    // Desktop, a camera's tile, its menu's Delete: the question belongs to
    // the main window and stays in front of it; Cancel keeps the camera.
    void tileDeleteQuestionStaysInFront()
    {
        QVERIFY(DisplayServer::click(item("tabDesktop")));
        QQuickItem* tile = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tile = m_client.tile(0)) && tile->property("deviceId").toLongLong() > 0,
                                 30000);
        QVERIFY(DisplayServer::waitAtRest(tile));
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(tile), 3);
        QObject* menu = tile->findChild<QObject*>("tileMenu");
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 30000);
        QVERIFY(DisplayServer::clickMenuEntry(tile->findChildren<QQuickItem*>("menuDelete").value(0)));
        QQuickWindow* question = DisplayServer::waitWindow("deleteDeviceQuestion");
        QVERIFY(question);
        checkBelongsAndCentred(question, main());
        if (QTest::currentTestFailed())
            return;
        clickMainAndCheck(question, main(), "tile-delete");
        if (QTest::currentTestFailed())
            return;
        const QPointer<QQuickWindow> open(question);
        QVERIFY(DisplayServer::click(button(question, "Cancel")));
        QTRY_VERIFY_WITH_TIMEOUT(!open || !open->isVisible(), 10000);
    }
};

int main(int argc, char** argv)
{
    // The display and its window manager come before the application
    // connects to a display.
    DisplayServer::OwnDisplay display;
    if (!display.start())
        return 1;
    QTEST_MAIN_IMPL(TestDialogStacking)
}

#include "tst_dialogStacking.moc"
