#pragma once
// Test helper: moves the calling process into a network of its own that has
// only a loopback (up), with a folder of its own for the X servers' sockets.
// A suite calls it first thing in main(), before it starts a thread or a
// program (they all inherit it): its media servers and test cameras on
// fixed ports (the address of the camera a server makes on its first
// start, say) then meet no other suite's, and no other suite's servers
// reach them. An X server's socket names depend on the network, so the X
// servers the suite starts (each picks the first free display number)
// would otherwise take other suites' socket files over. Needs the right to
// change the network and the mounts (root).
#include <QString>

class OwnNetwork
{
public:
    // True once the process is in a network of its own; else false and
    // *why says why (the process then stays where it was).
    static bool enter(QString* why);
};
