/*
 * Encodes each client's messages into one frame on the calling thread, then starts one writer
 * thread per socket and holds them all at a barrier, so that encoding time does not spread the
 * writes apart. The writers use plain send and poll on the descriptors instead of the QTcpSocket
 * objects, which belong to the caller's thread. All writers are joined before the result is read.
 */
#include "SimultaneousSend.h"

#include "vexoCore/serverNetwork/WireFrame.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace SimultaneousSend
{
namespace
{
// Writes all bytes to the (non-blocking) socket.
bool writeAll(qintptr fd, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size())
    {
        const ssize_t n =
            ::send(int(fd), bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0)
        {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd p{int(fd), POLLOUT, 0};
            // The 30 s limit holds for each wait for buffer space, not for the whole frame.
            if (::poll(&p, 1, 30000) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}
} // namespace

bool send(const std::vector<WireTestClient*>& clients, const std::vector<QList<VexoCore::DTO>>& messages)
{
    if (clients.size() != messages.size())
        return false;
    std::vector<QByteArray> frames;
    std::vector<qintptr> sockets;
    for (size_t i = 0; i < clients.size(); ++i)
    {
        QList<SpDto> list;
        for (const VexoCore::DTO& m : messages[i])
            list.append(VexoCore::DTO::makeShared(m));
        frames.push_back(VexoCore::WireFrame::encode(VexoCore::WireFrame::arrayText(list)));
        sockets.push_back(clients[i]->socket().socketDescriptor());
        // Checked before a thread exists, so one unconnected client means that nothing is sent at
        // all.
        if (sockets.back() < 0)
            return false;
    }

    std::mutex mutex;
    std::condition_variable released;
    size_t ready = 0;
    std::atomic<bool> allWritten{true};
    std::vector<std::thread> writers;
    for (size_t i = 0; i < frames.size(); ++i)
        writers.emplace_back(
            [&, i]
            {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    // With three clients the first two wait at counts 1 and 2 and the third wakes
                    // them; a single client never waits.
                    if (++ready == frames.size())
                        released.notify_all();
                    else
                        released.wait(lock, [&] { return ready == frames.size(); });
                }
                if (!writeAll(sockets[i], frames[i]))
                    allWritten = false;
            });
    for (std::thread& writer : writers)
        writer.join();
    return allWritten;
}
} // namespace SimultaneousSend
