// Preloaded before libfaketime by scripts/at-hour.sh: sleeps on the steady
// clock go straight to the kernel. With the steady clock left alone,
// libfaketime 0.9.10 refuses them (EINVAL), and Python's time.sleep() uses one.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request, struct timespec* remain)
{
    if (clock != CLOCK_REALTIME)
        return syscall(SYS_clock_nanosleep, clock, flags, request, remain) == 0 ? 0 : errno;
    static int (*next)(clockid_t, int, const struct timespec*, struct timespec*);
    if (!next)
        next = (int (*)(clockid_t, int, const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "clock_nanosleep");
    return next(clock, flags, request, remain);
}
