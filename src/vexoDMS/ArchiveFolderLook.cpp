/*
 * Runs one function on a detached thread and lets the asker poll for its end through a state both
 * sides share.
 */
#include "ArchiveFolderLook.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QElapsedTimer>
#include <atomic>
#include <thread>

namespace Corvane
{
struct ArchiveFolderLook::State
{
    // The one member the look's thread writes; the others belong to the asker's thread.
    std::atomic<bool> ended{false};
    bool taken = false;
    QElapsedTimer since;
};

bool ArchiveFolderLook::begin(const QString& folder, std::function<void()> look)
{
    if (running())
        return false;
    auto state = std::make_shared<State>();
    state->since.start();
    m_state = state;
    m_folder = folder;
    std::thread(
        [state, look = std::move(look)]() mutable
        {
            try
            {
                look();
            }
            // The look's captures are released before ended is set, so an asker that sees the end
            // knows they are gone.
            VEXO_CATCH_ALL("main")
            look = nullptr;
            state->ended = true;
        })
        .detach();
    return true;
}

bool ArchiveFolderLook::running() const
{
    return m_state && !m_state->ended;
}

qint64 ArchiveFolderLook::runningMs() const
{
    return running() ? m_state->since.elapsed() : 0;
}

bool ArchiveFolderLook::takeEnded()
{
    if (!m_state || !m_state->ended || m_state->taken)
        return false;
    m_state->taken = true;
    return true;
}
} // namespace Corvane
