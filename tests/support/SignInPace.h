#pragma once
// Test helper: how many sign-in checks one origin (an address, or the
// guesses of one sign from places it never signed in from) may get in a
// time, as the media server paces them: the free attempts, then one a delay
// after the one before, the delay doubling from firstMs up to maxMs. For the
// suites that hold a guesser's checks against that pace. Header only; any
// thread.
#include <QtGlobal>

#include <algorithm>

// The checks in elapsed ms, with slack ms for a check that waits.
inline int checksOfOneOrigin(int free, qint64 firstMs, qint64 maxMs, qint64 elapsed, qint64 slack)
{
    int allowed = free;
    qint64 at = 0;
    for (qint64 delay = firstMs; at + delay <= elapsed + slack; delay = std::min(2 * delay, maxMs))
    {
        at += delay;
        ++allowed;
    }
    return allowed;
}
