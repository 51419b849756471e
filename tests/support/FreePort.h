#pragma once
// The one way tests pick a port for something they start later: free on
// every address at the moment of the call, below the kernel's range for
// outgoing connections' ports, and handed out to no other test process
// while this one runs (lock files in the temporary folder). Any thread.
#include <QtGlobal>

// A TCP port nothing listens on.
quint16 freeTcpPort();
// A UDP port nothing is bound to.
quint16 freeUdpPort();
// An even UDP port whose odd neighbour is free too (an RTP and RTCP pair);
// 0 when none was found.
quint16 freeUdpPortPair();
// Waits (running the event loop) until a TCP socket listens on the port, as
// the kernel lists its sockets: no connection is made, so a listener that
// accepts one connection only (ffmpeg -listen 1) keeps it for the test.
bool waitTcpListening(quint16 port, int timeoutMs = 60000);
// Waits (running the event loop) until a UDP socket is bound to the port, as
// the kernel lists its sockets (another process's, e.g. a player's).
bool waitUdpBound(quint16 port, int timeoutMs = 60000);
