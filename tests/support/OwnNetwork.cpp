/*
 * Gives the calling process its own mount namespace, a private tmpfs for the X sockets and then
 * its own network, whose loopback it brings up through ioctl calls. Each step runs only if the one
 * before it worked, and the first failure is written to *why with errno's text.
 */
#include "OwnNetwork.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
QString failed(const char* what)
{
    return QString("%1: %2").arg(what, std::strerror(errno));
}
} // namespace

bool OwnNetwork::enter(QString* why)
{
    // The mounts first: a process that cannot have its own socket folder
    // keeps the machine's network, where its X servers' names are unique.
    if (::unshare(CLONE_NEWNS) != 0)
    {
        *why = failed("unshare(CLONE_NEWNS)");
        return false;
    }
    ::mkdir("/tmp/.X11-unix", 01777);
    // The mounts are made private first, since on a shared mount the tmpfs would also appear
    // outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/tmp/.X11-unix", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=1m") != 0)
    {
        *why = failed("a folder of its own for the X sockets");
        return false;
    }
    if (::unshare(CLONE_NEWNET) != 0)
    {
        *why = failed("unshare(CLONE_NEWNET)");
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up)
    {
        // The flags were read first so that the others are kept.
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!up)
        *why = failed("the loopback of the new network");
    if (fd >= 0)
        ::close(fd);
    return up;
}
