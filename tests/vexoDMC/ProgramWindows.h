#pragma once
// The windows of the client program run as a process of its own, as the X
// server shows them, and a user's clicks at the places of its layout.
// Thread: the test's main thread.
#include "DisplayServer.h"

namespace ProgramWindows
{
// Signs in through the login window ("Quendra", 450 by 250): Connect is
// centred at its foot and enabled once the program's probe found the media
// server, so it is clicked until the main window ("Quendra 6.3") shows.
// The main window's X id, or empty when it does not show.
inline QString signIn()
{
    QString login;
    if (!QTest::qWaitFor([&] { return !(login = DisplayServer::shownWindowNamed("^Quendra$")).isEmpty(); },
                         30000))
        return QString();
    QString main;
    DisplayServer::clickUntil(
        [&]
        {
            const QRect g = DisplayServer::geometry(login);
            return g.isValid() ? g.topLeft() + QPoint(g.width() / 2, g.height() - 6 - 17) : QPoint(-1, -1);
        },
        [&] { return !(main = DisplayServer::shownWindowNamed("^Quendra 6\\.3$")).isEmpty(); });
    return main;
}
} // namespace ProgramWindows
