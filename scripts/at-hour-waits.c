// Preloaded before libfaketime by scripts/at-hour.sh, which moves the wall
// clock of a run by a fixed offset and leaves the steady clock alone, and by
// the suites that move their own clock or a server's (built as
// corvaneClockWaits).
// libfaketime 0.9.10 gets the waits wrong that this leaves: it refuses a
// steady clock_nanosleep (EINVAL), times a wait on a condition made for the
// steady clock (QWaitCondition, QThread::wait) out at once, and fires an
// absolute steady timerfd late; and it does not see the calls that name
// their clock or wait on the wall clock without it (pthread_cond_clockwait,
// sem_clockwait, the lock and join calls), so that these wait for the moved
// deadline on the real wall clock. Here every wait on a steady clock goes
// straight to glibc; a wall-clock deadline goes to libfaketime where it moves
// it back, else it is moved back by the offset here and goes to glibc.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

// glibc's own definition of `name` (never libfaketime's, which comes next in
// the preload and so is what RTLD_NEXT finds), resolved on first use.
#define GLIBC(name)                                                                                          \
    static __typeof__(name)* glibc_##name;                                                                   \
    if (!glibc_##name)                                                                                       \
        glibc_##name = (__typeof__(name)*)dlsym(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD), #name);
// libfaketime's definition of `name`.
#define FAKETIME(name)                                                                                       \
    static __typeof__(name)* faketime_##name;                                                                \
    if (!faketime_##name)                                                                                    \
        faketime_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name);

static int steady(clockid_t clock)
{
    return clock != CLOCK_REALTIME && clock != CLOCK_REALTIME_ALARM;
}

// A deadline on the moved wall clock, as a deadline on the real one.
static const struct timespec* realDeadline(const struct timespec* at, struct timespec* real)
{
    struct timespec moved, now;
    if (!at || at->tv_nsec < 0 || at->tv_nsec >= 1000000000)
        return at; // glibc says what is wrong with it
    clock_gettime(CLOCK_REALTIME, &moved); // through libfaketime
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
    real->tv_sec = at->tv_sec - (moved.tv_sec - now.tv_sec);
    real->tv_nsec = at->tv_nsec - (moved.tv_nsec - now.tv_nsec);
    if (real->tv_nsec < 0)
        real->tv_nsec += 1000000000, real->tv_sec -= 1;
    else if (real->tv_nsec >= 1000000000)
        real->tv_nsec -= 1000000000, real->tv_sec += 1;
    return real;
}

// glibc keeps the clock a condition was made for in bit 1 of __wrefs; checked
// at load, so that a glibc that keeps it elsewhere stops the run, not its waits.
#define CONDITION_ON_STEADY_CLOCK 2u
static int conditionOnSteadyClock(const pthread_cond_t* condition)
{
    return __atomic_load_n(&condition->__data.__wrefs, __ATOMIC_RELAXED) & CONDITION_ON_STEADY_CLOCK;
}
__attribute__((constructor)) static void checkConditionLayout(void)
{
    GLIBC(pthread_cond_init); // (libfaketime may not be set up yet)
    GLIBC(pthread_cond_destroy);
    pthread_condattr_t steadyAttributes;
    pthread_cond_t onSteady, onWall;
    pthread_condattr_init(&steadyAttributes);
    pthread_condattr_setclock(&steadyAttributes, CLOCK_MONOTONIC);
    glibc_pthread_cond_init(&onSteady, &steadyAttributes);
    glibc_pthread_cond_init(&onWall, NULL);
    if (!conditionOnSteadyClock(&onSteady) || conditionOnSteadyClock(&onWall))
    {
        fprintf(stderr, "at-hour: this glibc keeps a condition's clock elsewhere; see scripts/at-hour-waits.c\n");
        abort();
    }
    glibc_pthread_cond_destroy(&onSteady);
    glibc_pthread_cond_destroy(&onWall);
    pthread_condattr_destroy(&steadyAttributes);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* at)
{
    GLIBC(pthread_cond_timedwait);
    FAKETIME(pthread_cond_timedwait);
    return (conditionOnSteadyClock(condition) ? glibc_pthread_cond_timedwait
                                              : faketime_pthread_cond_timedwait)(condition, mutex, at);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request, struct timespec* remain)
{
    GLIBC(clock_nanosleep);
    FAKETIME(clock_nanosleep);
    return (steady(clock) ? glibc_clock_nanosleep : faketime_clock_nanosleep)(clock, flags, request, remain);
}

// Which timerfds count on a steady clock, by descriptor (a higher one is left
// to libfaketime).
static unsigned char steadyTimerFd[65536];

int timerfd_create(clockid_t clock, int flags)
{
    GLIBC(timerfd_create);
    const int fd = glibc_timerfd_create(clock, flags);
    if (fd >= 0 && fd < (int)sizeof steadyTimerFd)
        __atomic_store_n(&steadyTimerFd[fd], steady(clock), __ATOMIC_RELAXED);
    return fd;
}

int timerfd_settime(int fd, int flags, const struct itimerspec* value, struct itimerspec* old)
{
    GLIBC(timerfd_settime);
    FAKETIME(timerfd_settime);
    const int onSteady =
        fd >= 0 && fd < (int)sizeof steadyTimerFd && __atomic_load_n(&steadyTimerFd[fd], __ATOMIC_RELAXED);
    return (onSteady ? glibc_timerfd_settime : faketime_timerfd_settime)(fd, flags, value, old);
}

// Calls that libfaketime does not see: a wall-clock deadline is moved back here.
#define CLOCKED(call, clock, at, ...)                                                                        \
    {                                                                                                        \
        GLIBC(call);                                                                                         \
        struct timespec real;                                                                                \
        return glibc_##call(__VA_ARGS__, steady(clock) ? (at) : realDeadline((at), &real));                  \
    }

int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* at)
    CLOCKED(pthread_cond_clockwait, clock, at, condition, mutex, clock)
int sem_clockwait(sem_t* semaphore, clockid_t clock, const struct timespec* at)
    CLOCKED(sem_clockwait, clock, at, semaphore, clock)
int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* at)
    CLOCKED(pthread_mutex_timedlock, CLOCK_REALTIME, at, mutex)
int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* at)
    CLOCKED(pthread_mutex_clocklock, clock, at, mutex, clock)
int pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const struct timespec* at)
    CLOCKED(pthread_rwlock_timedrdlock, CLOCK_REALTIME, at, lock)
int pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const struct timespec* at)
    CLOCKED(pthread_rwlock_timedwrlock, CLOCK_REALTIME, at, lock)
int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* at)
    CLOCKED(pthread_rwlock_clockrdlock, clock, at, lock, clock)
int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* at)
    CLOCKED(pthread_rwlock_clockwrlock, clock, at, lock, clock)
int pthread_timedjoin_np(pthread_t thread, void** result, const struct timespec* at)
    CLOCKED(pthread_timedjoin_np, CLOCK_REALTIME, at, thread, result)
int pthread_clockjoin_np(pthread_t thread, void** result, clockid_t clock, const struct timespec* at)
    CLOCKED(pthread_clockjoin_np, clock, at, thread, result, clock)
