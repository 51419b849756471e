#pragma once
// The windows of the client program run as a process of its own, as the X
// server shows them, and a user's clicks at the places of its layout.
// Thread: the test's main thread.
#include "DisplayServer.h"

#include <QElapsedTimer>

namespace ProgramWindows
{
// Signs in through the login window ("Quendra", 450 by 250): Connect is
// centred at its foot and enabled once the program's probe found the media
// server. A click on an enabled Connect closes the login window, which on a
// busy machine takes seconds: Connect is clicked again only while the login
// window still shows 10 s after a click, so that no click meant for it lands
// on the main window that comes in its place (on an empty cell there, it
// opens the camera editor, which then covers the cameras' windows).
// The main window's X id, or empty when it does not show. With a process id,
// only that process's windows count (another client's main window may show).
inline QString signIn(qint64 pid = 0, QString* why = nullptr)
{
    const auto fail = [&](const QString& reason)
    {
        if (why)
            *why = reason;
        return QString();
    };
    // A program started on a loaded two-core machine compiles its windows
    // before it shows the first: the bounds are generous, they cost nothing
    // when the windows come.
    QString login;
    if (!QTest::qWaitFor(
            [&] { return !(login = DisplayServer::shownWindowNamed("^Quendra$", pid)).isEmpty(); }, 90000))
        return fail("the login window did not show within 90 s");
    QString main;
    const auto mainShown = [&]
    { return !(main = DisplayServer::shownWindowNamed("^Quendra 6\\.3$", pid)).isEmpty(); };
    const auto loginShown = [&] { return !DisplayServer::shownWindowNamed("^Quendra$", pid).isEmpty(); };
    QElapsedTimer waited;
    waited.start();
    int clicks = 0;
    while (!mainShown() && waited.elapsed() < 90000)
    {
        const QRect g = DisplayServer::geometry(login);
        if (g.isValid() && loginShown())
        {
            DisplayServer::syncClick(g.topLeft() + QPoint(g.width() / 2, g.height() - 6 - 17));
            ++clicks;
        }
        if (QTest::qWaitFor([&] { return !loginShown(); }, 10000))
            return QTest::qWaitFor(mainShown, 90000)
                       ? main
                       : fail("the login window closed, the main window did not show within 90 s");
    }
    return main.isEmpty() ? fail(QString("the login window still showed after %1 clicks on Connect in %2 s")
                                     .arg(clicks)
                                     .arg(waited.elapsed() / 1000))
                          : main;
}
} // namespace ProgramWindows
