/*
 * Exercises DesktopUtils and the shared EventFilter through Qt Test, mostly against real files,
 * windows and QML objects. Qt Test runs the private slots in declaration order after initTestCase,
 * and feeds a slot from the function of the same name ending in _data, once per row. The image
 * rows rely on files that initTestCase writes to a temporary folder, which goes away with the test
 * object. The event test drives a real window and watches the signals of the EventFilter
 * singleton, the object through which DesktopUtils reports window input.
 */
#include "vexoClientController/controller/DesktopUtils.h"
#include "vexoClientController/controller/EventFilter.h"
#include "vexoCore/singleton/SpSingleton.h"

#include "QmlTestMain.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

using ClientBase::DesktopUtils;
using ClientBase::EventFilter;

namespace
{
// Counts the mouse moves that reach the object it filters.
class MoveCounter : public QObject
{
public:
    int moves = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            ++moves;
        // Returning false passes the event on. Swallowing it here would keep it from filters
        // installed earlier, and the removal check in eventFilterSignals would then prove nothing.
        return false;
    }
};
} // namespace

class TestDesktopUtils : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Builds an image whose pixels differ by position, so a flipped, cropped or shifted result
    // fails the comparison. At the far corner x is 16 and y is 10, giving red 240, green 230 and
    // blue 160, all within a byte.
    static QImage sampleImage()
    {
        QImage image(17, 11, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 15, y * 23, (x * y) % 256));
        return image;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Qt::CursorShape>();
        QVERIFY(m_dir.isValid());
        QVERIFY(sampleImage().save(m_dir.filePath("frame.png")));
        // Saved as a valid PNG, so a failure to load it can come only from how its name is read,
        // not from its content.
        QVERIFY(sampleImage().save(m_dir.filePath("a.b.png")));
    }

    void imageToBase64_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("decodes");
        const QString png = m_dir.filePath("frame.png");
        QTest::newRow("file url") << QUrl::fromLocalFile(png).toString() << true;
        QTest::newRow("plain path") << png << true;
        QTest::newRow("two dots: suffix b.png is no format") << m_dir.filePath("a.b.png") << false;
        QTest::newRow("missing file") << m_dir.filePath("none.png") << false;
        QTest::newRow("no suffix") << m_dir.filePath("frame") << false;
    }

    void imageToBase64()
    {
        QFETCH(QString, argument);
        QFETCH(bool, decodes);
        DesktopUtils utils;
        const QString text = utils.imageToBase64(argument);
        if (!decodes)
        {
            // QString equality treats null and empty as the same, so either one satisfies this
            // check.
            QCOMPARE(text, QString());
            return;
        }
        QVERIFY(!text.isEmpty());
        // The abort flag rejects illegal characters instead of skipping them. A "data:" prefix in
        // the text, for example, would yield no bytes and fail the signature check below.
        const QByteArray bytes =
            QByteArray::fromBase64(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(bytes.startsWith("\x89PNG"));
        // QImage equality also compares pixel formats, and the PNG reader may pick another one.
        // Converting back to RGB32 leaves only the pixels to differ, and PNG keeps those exactly.
        const QImage back = QImage::fromData(bytes, "png").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(back, sampleImage());
    }

    void pathsAndUrls_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        // The calls under test run here, while the rows are built. The rows store the resulting
        // strings, so this object need not outlive the function.
        DesktopUtils utils;
        QTest::newRow("file url to local path")
            << utils.urlToPath(QUrl("file:///home/u/a.png")) << "/home/u/a.png";
        QTest::newRow("absolute file to folder") << utils.pathToDir("/var/lib/x/clip.flv") << "/var/lib/x";
        QTest::newRow("relative file against the current folder")
            << utils.pathToDir("sub/clip.flv") << QDir::current().absoluteFilePath("sub");
        QTest::newRow("export dir is the current folder")
            << utils.exportDir() << QDir::current().absolutePath();
    }

    void pathsAndUrls()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void clipboardRoundTrip()
    {
        DesktopUtils utils;
        // The process id sets this text apart from what an earlier run may have left on the
        // clipboard.
        const QString text = "vexo clipboard " + QString::number(QCoreApplication::applicationPid());
        utils.setClipboardText(text);
        QTRY_COMPARE(utils.getClipboardText(), text);
    }

    void childrenAndIds()
    {
        DesktopUtils utils;
        QCOMPARE(utils.findChildByName(nullptr, "x"), nullptr);
        QVERIFY(utils.findChildrenByName(nullptr, "x").isEmpty());
        QCOMPARE(utils.idToString(nullptr), QString());

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.0\n"
                          "Item { id: rootItem\n"
                          "  Item { id: first; objectName: \"twin\"\n"
                          "    Item { id: nested; objectName: \"twin\" } }\n"
                          "  Item { id: second; objectName: \"twin\" } }\n",
                          QUrl());
        // Declared after the engine and component, so the object tree is destroyed before both of
        // them.
        QScopedPointer<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(utils.idToString(root.data()), QString("rootItem"));
        QObject* found = utils.findChildByName(root.data(), "twin");
        QVERIFY(found);
        // All three named items share "twin", so the id shows which one was returned: the first
        // direct child, not its nested item or its sibling.
        QCOMPARE(utils.idToString(found), QString("first"));
        // Three matches mean the search descends below direct children, since "nested" sits inside
        // "first".
        QCOMPARE(utils.findChildrenByName(root.data(), "twin").size(), 3);
        QCOMPARE(utils.findChildByName(root.data(), "absent"), nullptr);
        // An object not created from QML has no id, which gives an empty string rather than an
        // error.
        QObject plain;
        QCOMPARE(utils.idToString(&plain), QString());
    }

    void cursorShape()
    {
        DesktopUtils utils;
        QSignalSpy spy(&utils, &DesktopUtils::cursorShapeChanged);
        // The arrow is already the starting shape, so setting it emits nothing and installs no
        // override cursor.
        utils.setCursorShape(Qt::ArrowCursor);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

        utils.setCursorShape(Qt::WaitCursor);
        QCOMPARE(spy.count(), 1);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        utils.setCursorShape(Qt::WaitCursor);
        QCOMPARE(spy.count(), 1);

        utils.setCursorShape(Qt::PointingHandCursor);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
        utils.setCursorShape(Qt::ArrowCursor);
        // Wait, pointing hand and arrow make three changes; the repeated wait added none.
        QCOMPARE(spy.count(), 3);
        // Qt keeps override cursors on a stack. Null here means that going back to the arrow left
        // no entry behind from the two earlier shapes.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(utils.property("cursorShape").toInt(), int(Qt::ArrowCursor));
    }

    void eventFilterSignals()
    {
        DesktopUtils utils;
        EventFilter* filter = SpSingleton<EventFilter>::instance();
        QQuickWindow window;
        window.resize(200, 150);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        utils.addEventFilter(QVariant::fromValue<QObject*>(&window));

        // The spies start after the window is exposed, so events from showing it are not counted.
        QSignalSpy moves(filter, &EventFilter::mouseMove);
        QSignalSpy presses(filter, &EventFilter::mouseButtonPressed);
        QSignalSpy keys(filter, &EventFilter::keyPressed);

        QTest::mouseMove(&window, QPoint(40, 30));
        QTRY_VERIFY(!moves.isEmpty());
        // Takes the last move because the window system may deliver others first. The signal
        // carries the global position first and the window position second.
        QCOMPARE(moves.last().at(1).toPointF(), QPointF(40, 30));
        QCOMPARE(moves.last().at(0).toPointF(), QPointF(window.mapToGlobal(QPoint(40, 30))));

        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(12, 14));
        QTRY_COMPARE(presses.count(), 1);
        QCOMPARE(presses.at(0).at(0).toPointF(), QPointF(12, 14));
        QCOMPARE(presses.at(0).at(1).toInt(), int(Qt::LeftButton));
        QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, QPoint(12, 14));

        // A key held down repeats with the auto-repeat flag.
        QKeyEvent first(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A", false);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A", true);
        // sendEvent delivers before it returns, so the key count can be checked without waiting,
        // and the events can live on the stack.
        QCoreApplication::sendEvent(&window, &first);
        QCoreApplication::sendEvent(&window, &repeat);
        QCOMPARE(keys.count(), 2);
        QCOMPARE(keys.at(1).at(0).toInt(), int(Qt::Key_A));
        QCOMPARE(keys.at(1).at(1).toInt(), int(Qt::ShiftModifier));
        QCOMPARE(keys.at(0).at(2).toBool(), false);
        QCOMPARE(keys.at(1).at(2).toBool(), true);

        // Removed: the window's events no longer reach the filter.
        utils.removeEventFilter(QVariant::fromValue<QObject*>(&window));
        const int before = moves.count();
        // The test's own filter sees the move arrive at the window.
        MoveCounter seen;
        window.installEventFilter(&seen);
        QTest::mouseMove(&window, QPoint(90, 70));
        // Waits until the move has demonstrably reached the window. Without this, an unchanged spy
        // count could just mean that the event was still on its way.
        QTRY_COMPARE(seen.moves, 1);
        window.removeEventFilter(&seen);
        QCOMPARE(moves.count(), before);

        // Anything but a window is ignored.
        QObject notAWindow;
        // Neither argument holds a window: one is a plain QObject, the other an integer. Both
        // calls only have to return normally.
        utils.addEventFilter(QVariant::fromValue<QObject*>(&notAWindow));
        utils.addEventFilter(QVariant(42));
    }
};

VEXO_QML_TEST_MAIN(TestDesktopUtils)

#include "tst_desktopUtils.moc"
