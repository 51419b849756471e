#pragma once
// What the X server shows and real input through it, for the client's window
// suites. A window counts as shown only when the X server has it mapped and
// viewable (xwininfo) and Qt reports it exposed after the event loop ran:
// grabWindow() also draws a window that was never mapped. Clicks and keys go
// through the X server (xdotool), as a user's do: click() at the place where
// the X server has the window, once it is shown; clickAt() at the place Qt
// gives the item, right away, with any button and click count. Also the X
// server's view of windows of other processes (by id or name), for suites
// that run the program itself. After real input, the helpers wait until the
// client's windows received it (InputSeen), not for a fixed time.
// Thread: the test's main thread.
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleHints>
#include <QtTest>
#include <atomic>
#include <memory>

namespace DisplayServer
{
// Counts the real input the client's windows received from the X server:
// spontaneous events delivered to a window (the copies a window hands on to
// its items are not counted). A count that grew past the value read before
// the input was sent shows that the input arrived and was handled.
// Thread: the test's main thread; lives as long as the application.
class InputSeen : public QObject
{
public:
    static InputSeen& instance()
    {
        static InputSeen* seen = []
        {
            auto* made = new InputSeen;
            qApp->installEventFilter(made);
            return made;
        }();
        return *seen;
    }

    int buttonPresses = 0;
    int buttonReleases = 0;
    // Presses of keys other than modifiers, and of any key (a key acts
    // when pressed; its release may go to another window).
    int keyPresses = 0;
    int anyKeyPresses = 0;
    int moves = 0;
    QPoint lastMove{-1, -1};

    static bool isModifier(int key)
    {
        return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
               key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R ||
               key == Qt::Key_CapsLock || key == Qt::Key_NumLock;
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (!target->isWindowType() || !event->spontaneous())
            return false;
        switch (event->type())
        {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            ++buttonPresses;
            break;
        case QEvent::MouseButtonRelease:
            ++buttonReleases;
            break;
        case QEvent::MouseMove:
            ++moves;
            lastMove = static_cast<QMouseEvent*>(event)->globalPos();
            break;
        case QEvent::KeyPress:
        {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->isAutoRepeat())
                break;
            ++anyKeyPresses;
            if (!isModifier(key->key()))
                ++keyPresses;
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    InputSeen() = default;
};

// How long the helpers wait for input to reach the client's windows. Input
// that lands on no window of the client (a point outside them, keys while
// none has the focus) is not waited for: the caller's own check of what the
// input does decides.
constexpr int InputArrivalMs = 30000;

inline int arrivalBound(const QPoint& at)
{
    QWindow* under = QGuiApplication::topLevelAt(at);
    if (!under)
        return 0;
    // A modal window blocks the input of the client's other windows.
    if (QWindow* modal = QGuiApplication::modalWindow())
    {
        QWindow* w = under;
        while (w && w != modal)
            w = w->transientParent();
        if (!w)
            return 0;
    }
    return InputArrivalMs;
}

// Waits until the clicks sent at a screen point (counts read before they
// were sent) reached the client's window there: their releases, or their
// presses when the window under the point has gone (its release then goes
// elsewhere). Points on no window of the client are not waited for.
inline void waitClicksArrived(const QPoint& at, int bound, int presses, int releases, int clicks = 1)
{
    if (bound <= 0)
        return;
    InputSeen& seen = InputSeen::instance();
    if (!QTest::qWaitFor(
            [&]
            {
                return seen.buttonReleases >= releases + clicks ||
                       (seen.buttonPresses >= presses + clicks && !QGuiApplication::topLevelAt(at));
            },
            bound))
        qWarning() << "DisplayServer: clicks at" << at << "not seen by the client";
}

// The X window that has the input focus, as the X server says, or 0.
inline WId focusedWindow()
{
    QProcess tool;
    tool.start("xdotool", {"getwindowfocus"});
    tool.waitForFinished(10000);
    bool ok = false;
    const WId id = tool.readAllStandardOutput().trimmed().toULongLong(&ok);
    return ok ? id : 0;
}

inline int keyArrivalBound()
{
    const WId focused = focusedWindow();
    for (QWindow* window : QGuiApplication::allWindows())
        if (window->handle() && window->winId() == focused)
            return InputArrivalMs;
    return 0;
}

// Real input and the X server's view need the xcb platform on a display.
inline bool available()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("DISPLAY");
}

inline QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
    {
        process.kill();
        process.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// xdotool with the arguments, its exit status not looked at; its output.
inline QByteArray xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start("xdotool", arguments);
    tool.waitForFinished(10000);
    return tool.readAllStandardOutput();
}

// What xwininfo says of an X window by its id.
inline QString windowInfo(const QString& id)
{
    return run("xwininfo", {"-id", id});
}

inline QString windowInfo(QWindow* window)
{
    if (!window || !window->handle())
        return QString();
    return windowInfo(QString::number(window->winId()));
}

// Mapped and viewable in the X server (the window and all its ancestors).
inline bool isViewable(QWindow* window)
{
    return windowInfo(window).contains(QLatin1String("Map State: IsViewable"));
}

// Viewable in the X server and exposed in Qt, now.
inline bool isShown(QWindow* window)
{
    return window && window->isExposed() && isViewable(window);
}

// Viewable in the X server and exposed in Qt, waited for with the event loop
// running.
inline bool waitShown(QWindow* window, int timeoutMs = 5000)
{
    return QTest::qWaitFor([&] { return isShown(window); }, timeoutMs);
}

// Where the X server has the window's top-left corner, or (-1, -1).
inline QPoint screenPosition(QWindow* window)
{
    const QString info = windowInfo(window);
    const auto x = QRegularExpression(R"(Absolute upper-left X:\s+(-?\d+))").match(info);
    const auto y = QRegularExpression(R"(Absolute upper-left Y:\s+(-?\d+))").match(info);
    if (!x.hasMatch() || !y.hasMatch())
        return QPoint(-1, -1);
    return QPoint(x.captured(1).toInt(), y.captured(1).toInt());
}

// Where the X server has the X window (by its id) and its size, or an empty
// rectangle.
inline QRect geometry(const QString& id)
{
    const QString info = windowInfo(id);
    auto number = [&](const char* label)
    {
        const auto m = QRegularExpression(QString("%1:\\s+(-?\\d+)").arg(label)).match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const QRect r(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                  number("Height"));
    return r.x() >= 0 && r.width() > 0 ? r : QRect();
}

// The id of an X window whose whole name matches the pattern and that the X
// server shows (mapped and viewable), or empty: also a window of another
// process.
inline QString shownWindowNamed(const QString& namePattern)
{
    const QStringList ids =
        run("xdotool", {"search", "--onlyvisible", "--name", namePattern}).split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids)
        if (windowInfo(id).contains("Map State: IsViewable"))
            return id;
    return QString();
}

// The window's area as the X server shows it on the screen (not as Qt would
// draw it).
inline QImage grabScreen(QWindow* window)
{
    const QPoint origin = screenPosition(window);
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen || origin.x() < 0)
        return QImage();
    return screen->grabWindow(0, origin.x(), origin.y(), window->width(), window->height()).toImage();
}

// The share of pixels that two pictures of one size have alike (each
// channel within 8): 1.0 when the screen shows what Qt drew.
inline double sameShare(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size())
        return 0.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 same = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
        {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            if (qAbs(qRed(p) - qRed(q)) <= 8 && qAbs(qGreen(p) - qGreen(q)) <= 8 &&
                qAbs(qBlue(p) - qBlue(q)) <= 8)
                ++same;
        }
    return double(same) / (double(x.width()) * x.height());
}

// What the X server shows in the item's rectangle, where Qt places it on
// the screen.
inline QImage onScreen(QQuickItem* item)
{
    const QPoint topLeft = item->mapToGlobal(QPointF(0, 0)).toPoint();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, topLeft.x(), topLeft.y(), int(item->width()), int(item->height()))
        .toImage();
}

// A real left click at a screen point: the pointer first goes one pixel
// aside, so that "--sync" sees it move even when it already is there.
inline bool syncClick(const QPoint& at)
{
    QProcess xdotool;
    xdotool.start("xdotool",
                  {"mousemove", QString::number(at.x() + 1), QString::number(at.y() + 1), "mousemove",
                   "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0)
    {
        qWarning() << "DisplayServer::syncClick: xdotool failed" << xdotool.readAllStandardError();
        return false;
    }
    return true;
}

// A real left click in the middle of the item, once its window is shown.
inline bool click(QQuickItem* item)
{
    if (!item || !item->window())
    {
        qWarning() << "DisplayServer::click: no item or window" << item;
        return false;
    }
    if (!waitShown(item->window()))
    {
        qWarning() << "DisplayServer::click: window not shown" << item->window()
                   << "exposed:" << item->window()->isExposed() << "viewable:" << isViewable(item->window());
        return false;
    }
    const QPoint origin = screenPosition(item->window());
    if (origin.x() < 0)
        return false;
    const QPoint inWindow = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    const QPoint at = origin + inWindow;
    // Two clicks in quick succession are a double click, as for a user: a
    // second single click waits out the double-click interval.
    static QElapsedTimer lastClick;
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50;
    if (lastClick.isValid() && lastClick.elapsed() < interval)
        QTest::qWait(int(interval - lastClick.elapsed()));
    const int presses = InputSeen::instance().buttonPresses;
    const int releases = InputSeen::instance().buttonReleases;
    const int bound = arrivalBound(at);
    if (!syncClick(at))
        return false;
    lastClick.start();
    // The press and release arrived (and the window handled them).
    waitClicksArrived(at, bound, presses, releases);
    return true;
}

// Where Qt places a point of the item (its middle unless given) on the
// screen. Unlike click(), which asks the X server where the window is, this
// trusts Qt's idea of the window's place.
inline QPoint screenPoint(QQuickItem* item, QPointF local = QPointF(-1, -1))
{
    if (local.x() < 0)
        local = QPointF(item->width() / 2, item->height() / 2);
    return item->mapToGlobal(local).toPoint();
}

// Moves the pointer to a screen point and waits until the client's window
// under it saw it there (a point already under the pointer is left and
// come back to, so that the window sees a move).
inline void moveTo(const QPoint& p)
{
    InputSeen& seen = InputSeen::instance();
    QStringList arguments;
    if (QCursor::pos() == p)
        arguments << "mousemove" << QString::number(p.x() + 1) << QString::number(p.y() + 1);
    arguments << "mousemove"
              << "--sync" << QString::number(p.x()) << QString::number(p.y());
    xdotool(arguments);
    const int bound = arrivalBound(p);
    if (!QTest::qWaitFor([&] { return seen.lastMove == p; }, bound) && bound > 0)
        qWarning() << "DisplayServer: pointer move to" << p << "not seen by the client";
}

// A pointer button pressed, or released, where the pointer is; waits until
// the client's window received it.
inline void press(int button = 1)
{
    InputSeen& seen = InputSeen::instance();
    const int presses = seen.buttonPresses;
    xdotool({"mousedown", QString::number(button)});
    QTest::qWaitFor([&] { return seen.buttonPresses > presses; }, arrivalBound(QCursor::pos()));
}

inline void release(int button = 1)
{
    InputSeen& seen = InputSeen::instance();
    const int releases = seen.buttonReleases;
    xdotool({"mouseup", QString::number(button)});
    QTest::qWaitFor([&] { return seen.buttonReleases > releases; }, arrivalBound(QCursor::pos()));
}

// Waits until the window drew and showed two frames begun after the call:
// the second shows its items as they are at the call (a frame under way
// at the call may have taken them before). False when it draws none.
inline bool waitFreshFrames(QQuickWindow* window, int timeoutMs = 30000)
{
    if (!window)
        return false;
    // Counted in the thread that draws (the render thread, or this one).
    auto swapped = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection counting = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [swapped] { ++*swapped; }, Qt::DirectConnection);
    bool shown = true;
    for (int frame = 1; frame <= 2 && shown; ++frame)
    {
        window->update();
        shown = QTest::qWaitFor([&] { return swapped->load() >= frame; }, timeoutMs);
    }
    QObject::disconnect(counting);
    return shown;
}

// A real click of a pointer button (1 left, 3 right) at a screen point: the
// pointer moves there and the client's window under it sees it there, then
// it clicks `clicks` times 80 ms apart (2 is a double click), and the
// releases reach the window. No wait for the window to be shown, no
// double-click guard between calls. Only a point on no window of the
// client (nothing there to follow) waits settleMs instead.
inline void clickAtPoint(const QPoint& at, int button = 1, int clicks = 1, int settleMs = 200)
{
    InputSeen& seen = InputSeen::instance();
    moveTo(at);
    const int presses = seen.buttonPresses;
    const int releases = seen.buttonReleases;
    const int bound = arrivalBound(at);
    xdotool({"click", "--repeat", QString::number(clicks), "--delay", "80", QString::number(button)});
    if (bound > 0)
        waitClicksArrived(at, bound, presses, releases, clicks);
    else
        QTest::qWait(settleMs); // no window of the client there: nothing to follow
}

// The same in the middle of the item; a null item fails the test.
inline void clickAt(QQuickItem* item, int button = 1, int clicks = 1, int settleMs = 200)
{
    QVERIFY(item);
    clickAtPoint(screenPoint(item), button, clicks, settleMs);
}

// Real typing of a text to the window that has the X input focus, a key
// every `keyDelayMs` (100 is a person's pace); then waits until the
// client's windows received a key press per character; when the focus is
// in no window of the client (nothing to follow), settleMs instead.
inline bool type(const QString& text, int settleMs = 100, int keyDelayMs = 20)
{
    InputSeen& seen = InputSeen::instance();
    const int presses = seen.keyPresses;
    const int bound = keyArrivalBound();
    QProcess xdotool;
    xdotool.start("xdotool", {"type", "--delay", QString::number(keyDelayMs), text});
    if (!xdotool.waitForFinished(30000) || xdotool.exitCode() != 0)
        return false;
    const int characters = text.toUcs4().size();
    if (bound <= 0)
        QTest::qWait(settleMs); // the focus is in no window of the client: nothing to follow
    else if (!QTest::qWaitFor([&] { return seen.keyPresses >= presses + characters; }, bound))
        qWarning() << "DisplayServer: typed text not seen by the client";
    return true;
}

// Real key presses (xdotool's names, e.g. "Escape", "ctrl+Tab", several
// apart by spaces) to the window that has the X input focus; then waits
// until the client's window received the presses; when the focus is in no
// window of the client (nothing to follow), settleMs instead.
inline bool keys(const QString& sequence, int settleMs = 100)
{
    static const QStringList modifiers{"ctrl",  "control",   "shift",     "alt",     "super",
                                       "meta",  "control_l", "control_r", "shift_l", "shift_r",
                                       "alt_l", "alt_r",     "super_l",   "super_r"};
    int keysOnly = 0;
    int all = 0;
    for (const QString& chord : sequence.split(' ', Qt::SkipEmptyParts))
        for (const QString& key : chord.split('+', Qt::SkipEmptyParts))
        {
            ++all;
            if (!modifiers.contains(key.toLower()))
                ++keysOnly;
        }
    InputSeen& seen = InputSeen::instance();
    const int presses = seen.keyPresses;
    const int anyPresses = seen.anyKeyPresses;
    const int bound = keyArrivalBound();
    QProcess xdotool;
    xdotool.start("xdotool", {"key", "--clearmodifiers", sequence});
    if (!xdotool.waitForFinished(30000) || xdotool.exitCode() != 0)
        return false;
    if (bound <= 0)
        QTest::qWait(settleMs); // the focus is in no window of the client: nothing to follow
    else if (!QTest::qWaitFor(
                 [&] {
                     return keysOnly > 0 ? seen.keyPresses >= presses + keysOnly
                                         : seen.anyKeyPresses >= anyPresses + all;
                 },
                 bound))
        qWarning() << "DisplayServer: keys" << sequence << "not seen by the client";
    return true;
}

// The top-level window of the client with this object name that the X
// server shows, or null.
inline QQuickWindow* shownWindow(const QString& objectName)
{
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->objectName() == objectName && w->isVisible() && isShown(w))
            return qobject_cast<QQuickWindow*>(w);
    return nullptr;
}

// The same by the window's title (a top-level frame's).
inline QQuickWindow* shownWindowTitled(const QString& title)
{
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->title() == title && w->isVisible() && isShown(w))
            return qobject_cast<QQuickWindow*>(w);
    return nullptr;
}

// Waits, with the event loop running, for the window with this object name
// to be shown; null when it is not by then.
inline QQuickWindow* waitWindow(const QString& objectName, int timeoutMs = 10000)
{
    QQuickWindow* found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = shownWindow(objectName)) != nullptr; }, timeoutMs))
        return nullptr;
    return found;
}
} // namespace DisplayServer
