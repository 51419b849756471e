#pragma once
// What the X server shows and real input through it, for the client's window
// suites. A window counts as shown only when the X server has it mapped and
// viewable (xwininfo) and Qt reports it exposed after the event loop ran:
// grabWindow() also draws a window that was never mapped. Clicks and keys go
// through the X server (xdotool), as a user's do, once the item is at rest
// (not moved by a layout or a transition between two frames): click() at
// the place where the X server has the window, once it is shown; clickAt()
// at the place Qt gives the item, with any button and click count. Also the X
// server's view of windows of other processes (by id or name), for suites
// that run the program itself. Waits for what follows input: that this
// process handled it (a round trip to the X server), and that a window
// showed frames drawn since. For a suite that needs a window manager, a
// display of its own with one (OwnDisplay), and the window manager's view:
// which window a window belongs to, and their stacking.
// Thread: the test's main thread.
#include <QAbstractNativeEventFilter>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleHints>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>

namespace DisplayServer
{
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
inline bool waitShown(QWindow* window, int timeoutMs = 30000)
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

// The ids of the X windows xdotool's search finds with the arguments. The
// search gives up with an X error when a window it looks at goes away
// meanwhile (one closing anywhere on the display) and then names none: it is
// asked again.
inline QStringList searchWindows(const QStringList& arguments)
{
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        QProcess search;
        search.start("xdotool", QStringList{"search"} + arguments);
        if (!search.waitForFinished(10000))
        {
            search.kill();
            search.waitForFinished();
            return {};
        }
        if (!search.readAllStandardError().contains("X Error"))
            return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    return {};
}

// The id of an X window whose whole name matches the pattern and that the X
// server shows (mapped and viewable), or empty: also a window of another
// process; with a process id, only a window of that process.
inline QString shownWindowNamed(const QString& namePattern, qint64 pid = 0)
{
    // (the pattern ends the options; all of them must match)
    QStringList arguments{"--all", "--onlyvisible"};
    if (pid > 0)
        arguments << "--pid" << QString::number(pid);
    arguments << "--name" << namePattern;
    const QStringList ids = searchWindows(arguments);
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

inline void inputHandled();

// Waits until the window drew and showed two frames begun after the call:
// the second shows its items as they are at the call (a frame under way at
// the call may have taken them before). False when it draws none.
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
    if (!shown)
        qWarning() << "DisplayServer::waitFreshFrames: no frame of" << window;
    return shown;
}

// What an item at rest is besides visible and in place (waitAtRest()).
enum class Rest
{
    // At the same place of the same size: enough for a click.
    Placed,
    // Also fully opaque with all that holds it (a fade is over).
    Opaque,
};

// Waits until the item has come to rest: visible, at the same place in its
// window of the same size in two fresh frames one after the other (a view's
// positioning, a layout's or a transition's moves are over), and as `rest`
// asks. False, with a warning that says why, when it does not within the
// bound.
inline bool waitAtRest(QQuickItem* item, Rest rest = Rest::Placed, int timeoutMs = 30000)
{
    if (!item || !item->window())
    {
        qWarning() << "DisplayServer::waitAtRest: no item or window" << item;
        return false;
    }
    auto place = [item]
    {
        qreal opacity = 1;
        for (QQuickItem* at = item; at; at = at->parentItem())
            opacity *= at->opacity();
        return qMakePair(QRectF(item->mapToScene(QPointF(0, 0)), item->size()), opacity);
    };
    QElapsedTimer waited;
    waited.start();
    auto last = place();
    while (waited.elapsed() < timeoutMs)
    {
        if (!waitFreshFrames(item->window(), int(qMax<qint64>(1, timeoutMs - waited.elapsed()))))
            return false;
        const auto now = place();
        if (item->isVisible() && now == last && (rest == Rest::Placed || qFuzzyCompare(now.second, 1.0)))
            return true;
        last = now;
    }
    qWarning() << "DisplayServer::waitAtRest: not at rest within" << timeoutMs << "ms:" << item
               << "visible:" << item->isVisible() << "place:" << last.first << "opacity:" << last.second;
    return false;
}

// A real left click in the middle of the item, once its window is shown and
// the item is at rest (waitAtRest()). An item that never comes to rest (a
// running progress bar's handle) is clicked with syncClick() at its
// screenPoint() instead.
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
    if (!waitAtRest(item))
        return false;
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
    if (!syncClick(at))
        return false;
    lastClick.start();
    // xdotool has ended: the press and release were sent; this process has
    // handled them once a round trip to the X server came back.
    inputHandled();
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

inline void moveTo(const QPoint& p)
{
    xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
}

// This process has handled the input the X server had sent it until now:
// QCursor::pos() is a round trip on this process's own connection, so the
// events the X server sent before (of an xdotool run that has ended) come
// before its answer and are handled here.
inline void inputHandled()
{
    QCursor::pos();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The pointer is at the point in the X server (a round trip asks it: also
// over a window of another process, which handles the motion before any
// click that follows, in the order the X server sent them). False when it
// is not there within the bound.
inline bool pointerAt(const QPoint& at, int timeoutMs = 10000)
{
    if (!QTest::qWaitFor([&] { return QCursor::pos() == at; }, timeoutMs))
    {
        qWarning() << "DisplayServer::pointerAt: the pointer is at" << QCursor::pos() << "not" << at;
        return false;
    }
    return true;
}

// The pointer is at the point and this process has handled the motion that
// brought it there. False when the pointer is not there within the bound.
inline bool pointerHandledAt(const QPoint& at, int timeoutMs = 10000)
{
    if (!pointerAt(at, timeoutMs))
        return false;
    inputHandled();
    return true;
}

// A user's drag with the left button: the press and the moves in one run
// of xdotool (a process per step would cost a busy computer seconds per
// gesture; the X server keeps their order), the release in a second one
// once this process has handled the pointer at b and drawn a frame since
// (what follows the pointer, and the drop area under it, have taken the
// last move), unless `release` is false. The pointer goes to a, is pressed
// there and moves to b in small steps 40 ms apart (a person's hand: the
// client sees a drag, not a jump), the event loop running meanwhile, so
// that each move is handled as it comes. False when the pointer did not
// get to b.
inline bool drag(const QPoint& a, const QPoint& b, int steps = 12, bool release = true)
{
    auto at = [](const QPoint& p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
    // (one pixel aside first, so that "--sync" sees the pointer move even
    // when it already is at a)
    QStringList gesture = QStringList{"mousemove"} + at(a + QPoint(1, 1)) +
                          QStringList{"mousemove", "--sync"} + at(a) +
                          QStringList{"sleep", "0.04", "mousedown", "1", "sleep", "0.04"};
    for (int step = 1; step <= steps; ++step)
        gesture << QStringList{"mousemove"} + at(a + (b - a) * step / steps) << "sleep"
                << "0.04";
    QProcess tool;
    tool.start("xdotool", gesture);
    if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 30000) ||
        tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
    {
        qWarning() << "DisplayServer::drag: xdotool failed" << tool.readAllStandardError();
        if (tool.state() != QProcess::NotRunning)
        {
            tool.kill();
            tool.waitForFinished();
        }
        xdotool({"mouseup", "1"});
        return false;
    }
    const bool arrived = pointerHandledAt(b);
    if (auto* window = qobject_cast<QQuickWindow*>(QGuiApplication::topLevelAt(b)))
        waitFreshFrames(window);
    if (release)
    {
        xdotool({"mouseup", "1"});
        inputHandled();
    }
    return arrived;
}

// As settleMs of clickAtPoint(), clickAt(), type() and keys(), and their
// default: no fixed time; the pointer is at the point before a click, and
// this process has handled the input when they return (input to a window
// of another process: the caller waits for that program's reaction).
constexpr int Handled = -1;

// A real click of a pointer button (1 left, 3 right) at a screen point: the
// pointer moves there, then clicks `clicks` times 80 ms apart (2 is a
// double click). With a settleMs other than Handled, a pause of that long
// follows. No wait for the window to be shown, no double-click guard
// between calls.
inline void clickAtPoint(const QPoint& at, int button = 1, int clicks = 1, int settleMs = Handled)
{
    moveTo(at);
    // On a window of this process the click waits until the motion there
    // was handled; on another's until the X server has the pointer there.
    if (QGuiApplication::topLevelAt(at) != nullptr)
        pointerHandledAt(at);
    else
        pointerAt(at);
    xdotool({"click", "--repeat", QString::number(clicks), "--delay", "80", QString::number(button)});
    if (settleMs == Handled)
        inputHandled();
    else
        QTest::qWait(settleMs);
}

// The same in the middle of the item, once it is at rest (waitAtRest()); a
// null item, or one not at rest within the bound, fails the test. An item
// that never comes to rest is clicked with clickAtPoint() at its
// screenPoint() instead.
inline void clickAt(QQuickItem* item, int button = 1, int clicks = 1, int settleMs = Handled)
{
    QVERIFY(item);
    QVERIFY(waitAtRest(item));
    clickAtPoint(screenPoint(item), button, clicks, settleMs);
}

// After xdotool has ended (its requests done by the X server): the input
// handled by this process, or a pause of settleMs.
inline void settle(int settleMs)
{
    if (settleMs == Handled)
        inputHandled();
    else
        QTest::qWait(settleMs);
}

// Real typing of a text to the window that has the X input focus, a key
// every `keyDelayMs` (100 is a person's pace).
inline bool type(const QString& text, int settleMs = Handled, int keyDelayMs = 20)
{
    QProcess xdotool;
    xdotool.start("xdotool", {"type", "--delay", QString::number(keyDelayMs), text});
    if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0)
        return false;
    settle(settleMs);
    return true;
}

// Real key presses (xdotool's names, e.g. "Escape", "ctrl+Tab") to the
// window that has the X input focus.
inline bool keys(const QString& sequence, int settleMs = Handled)
{
    QProcess xdotool;
    xdotool.start("xdotool", {"key", "--clearmodifiers", sequence});
    if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0)
        return false;
    settle(settleMs);
    return true;
}

// A real click on an entry of a menu once the entry says the pointer rests
// on it, as the X server delivered the pointer there: a menu lays its
// entries out while it opens (entries that do not apply take no room), so a
// place read too early would hit a neighbour. False when the entry never
// says so within the bound (nothing is clicked then).
inline bool clickMenuEntry(QQuickItem* entry, int timeoutMs = 30000)
{
    if (!entry)
        return false;
    const bool hovered = QTest::qWaitFor(
        [&]
        {
            const QPoint at = screenPoint(entry);
            moveTo(at + QPoint(1, 1));
            moveTo(at);
            return QTest::qWaitFor([&] { return entry->property("hovered").toBool(); }, 1000);
        },
        timeoutMs);
    if (!hovered)
        return false;
    xdotool({"click", "1"});
    return true;
}

// The X server shows the item's rectangle as Qt draws it in its window, once
// the item is at rest (a grid may still lay it out on a busy computer; its
// place is read again at each look). False when not within the bound.
inline bool showsAsDrawn(QQuickItem* item, double share = 0.95, int timeoutMs = 30000)
{
    if (!item || !item->window() || !waitAtRest(item))
        return false;
    return QTest::qWaitFor(
        [&]
        {
            const QRect area(item->mapToScene(QPointF(0, 0)).toPoint(),
                             QSize(int(item->width()), int(item->height())));
            return sameShare(onScreen(item), item->window()->grabWindow().copy(area)) > share;
        },
        timeoutMs);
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
inline QQuickWindow* waitWindow(const QString& objectName, int timeoutMs = 30000)
{
    QQuickWindow* found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = shownWindow(objectName)) != nullptr; }, timeoutMs))
        return nullptr;
    return found;
}

// An X server of the suite's own with a window manager on it (openbox),
// started before the application object connects: DISPLAY names it from then
// on, for Qt and the X tools. The X server picks a free display itself.
// Stopped when the object goes, after the application object.
class OwnDisplay
{
public:
    bool start()
    {
        m_server.setProgram("Xvfb");
        // -noreset: an X server resets once its last client has gone, and
        // drops a client that connects meanwhile.
        m_server.setArguments(
            {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start();
        QString number;
        QElapsedTimer waited;
        waited.start();
        while (number.isEmpty() && waited.elapsed() < 30000 && m_server.state() != QProcess::NotRunning)
        {
            m_server.waitForReadyRead(1000);
            number = QString::fromLatin1(m_server.readAllStandardOutput()).trimmed();
        }
        if (number.isEmpty())
        {
            qWarning() << "DisplayServer::OwnDisplay: Xvfb named no display"
                       << m_server.readAllStandardError();
            return false;
        }
        display = ":" + number;
        qputenv("DISPLAY", display.toLatin1());
        m_manager.setProgram("openbox");
        m_manager.setArguments({"--sm-disable"});
        m_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_manager.start();
        // The window manager runs once it names itself on the root window.
        waited.restart();
        while (waited.elapsed() < 30000 && m_manager.state() != QProcess::NotRunning)
        {
            if (run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"))
                return true;
            m_manager.waitForFinished(100);
        }
        qWarning() << "DisplayServer::OwnDisplay: the window manager did not start";
        return false;
    }
    ~OwnDisplay()
    {
        for (QProcess* p : {&m_manager, &m_server})
            if (p->state() != QProcess::NotRunning)
            {
                p->terminate();
                if (!p->waitForFinished(10000))
                {
                    p->kill();
                    p->waitForFinished();
                }
            }
    }
    QString display;

private:
    QProcess m_server;
    QProcess m_manager;
};

// The X window ids an xprop line lists ("... window id # 0x400003, 0x600005").
inline QList<quint64> windowIds(const QString& xpropLine)
{
    QList<quint64> ids;
    const int hash = xpropLine.indexOf('#');
    if (hash < 0)
        return ids;
    static const QRegularExpression hex("0x[0-9a-fA-F]+");
    auto it = hex.globalMatch(xpropLine.mid(hash));
    while (it.hasNext())
        ids << it.next().captured(0).toULongLong(nullptr, 16);
    return ids;
}

// The X window the window says it belongs to (WM_TRANSIENT_FOR), or 0.
inline quint64 transientFor(QWindow* window)
{
    if (!window || !window->handle())
        return 0;
    return windowIds(run("xprop", {"-id", QString::number(window->winId()), "WM_TRANSIENT_FOR"})).value(0);
}

// The windows the window manager manages, from the bottom up
// (_NET_CLIENT_LIST_STACKING).
inline QList<quint64> stacking()
{
    return windowIds(run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}));
}

// Whether the window manager stacks `upper` above `lower` (both managed).
inline bool stackedAbove(QWindow* upper, QWindow* lower)
{
    const QList<quint64> order = stacking();
    const int u = upper ? order.indexOf(upper->winId()) : -1;
    const int l = lower ? order.indexOf(lower->winId()) : -1;
    return u >= 0 && l >= 0 && u > l;
}

// Counts the pointer presses the X server delivers to a window of this
// process (before Qt looks at them: also to a window that a modal one
// blocks). A press the window manager takes first is passed on only after it
// acted on it (focused, raised), so a press counted here comes after that.
class PressCounter : public QAbstractNativeEventFilter
{
public:
    explicit PressCounter(QWindow* window) : m_window(window ? window->winId() : 0)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~PressCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override
    {
        if (type != "xcb_generic_event_t" || !message)
            return false;
        // A core press (type 4, the event window at byte 12) or, as Qt
        // reads the pointer, an XInput 2 press (a generic event, type 35, of
        // event type 4 at byte 8, the event window at byte 24).
        const auto* bytes = static_cast<const unsigned char*>(message);
        quint32 window = 0;
        quint16 genericType = 0;
        if ((bytes[0] & 0x7f) == 4)
            memcpy(&window, bytes + 12, sizeof window);
        else if ((bytes[0] & 0x7f) == 35)
        {
            memcpy(&genericType, bytes + 8, sizeof genericType);
            if (genericType == 4)
                memcpy(&window, bytes + 24, sizeof window);
        }
        if (window != 0 && window == m_window)
            ++presses;
        return false;
    }
    int presses = 0;

private:
    quint64 m_window;
};
} // namespace DisplayServer
