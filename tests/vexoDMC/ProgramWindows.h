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
inline QString signIn(qint64 pid = 0)
{
    QString login;
    if (!QTest::qWaitFor(
            [&] { return !(login = DisplayServer::shownWindowNamed("^Quendra$", pid)).isEmpty(); }, 30000))
        return QString();
    QString main;
    const auto mainShown = [&]
    { return !(main = DisplayServer::shownWindowNamed("^Quendra 6\\.3$", pid)).isEmpty(); };
    const auto loginShown = [&] { return !DisplayServer::shownWindowNamed("^Quendra$", pid).isEmpty(); };
    QElapsedTimer waited;
    waited.start();
    while (!mainShown() && waited.elapsed() < 60000)
    {
        const QRect g = DisplayServer::geometry(login);
        if (g.isValid() && loginShown())
            DisplayServer::syncClick(g.topLeft() + QPoint(g.width() / 2, g.height() - 6 - 17));
        if (QTest::qWaitFor([&] { return !loginShown(); }, 10000))
            return QTest::qWaitFor(mainShown, 30000) ? main : QString();
    }
    return main;
}
} // namespace ProgramWindows
