#pragma once
// The Telegram helper's state of one owner, shared by every run of that
// owner: whether a run is in its exchange with the helper, and the request
// of a link or unlink to cancel it. Both are atomics: the cancelling thread
// and the cancelled run use them without a lock. Owned by the registry
// (telegramManagers, ServerStatics), made by getTelegramManager on first use
// of an owner and never removed.
#include <atomic>

namespace Corvane
{
struct telegramManager
{
    // 1 while a run of this owner is in its exchange loop, else 0.
    std::atomic<int> running{0};
    // Set by a link or unlink to stop the owner's current run.
    std::atomic<bool> cancel{false};
};
} // namespace Corvane
