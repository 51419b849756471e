#pragma once
// Test helper: requests sent at the same moment from several connections.
// One thread per client writes that client's frame to its socket once every
// thread is ready (a barrier), so that the server's connection threads take
// the requests in together; the answers are then read on the test's thread
// through each client (WireTestClient::waitForFn). Call on the test's
// thread, with signed-in clients whose sockets have nothing left to write.
#include "WireTestClient.h"

#include <QList>
#include <vector>

namespace SimultaneousSend
{
// Writes messages[i] (one frame) on clients[i], all released together; true
// when every frame was written in full.
bool send(const std::vector<WireTestClient*>& clients, const std::vector<QList<VexoCore::DTO>>& messages);
} // namespace SimultaneousSend
