#pragma once
// One look at an archive folder's file system (is it there, its mark, room,
// making its sub-folders) run on a thread of its own, so that a file system
// that does not answer (a network share whose server is gone, a hung drive)
// never holds the thread that asks: the asker starts a look, goes on, and
// later sees whether it has ended, or how long it has run without an
// answer. One look at a time: while one runs (perhaps for good, waiting on
// the file system), no other begins, so a folder that never answers costs
// one waiting thread. The look's thread owns what the look captures.
// Made, started and asked on one thread (the main thread, for the archive
// folder's watch, ArchiveFolderReturn); owned by its maker. Its last look
// may outlive it (it then ends alone).
#include <QString>
#include <functional>
#include <memory>

namespace Corvane
{
class ArchiveFolderLook
{
public:
    ArchiveFolderLook() = default;
    ArchiveFolderLook(const ArchiveFolderLook&) = delete;
    ArchiveFolderLook& operator=(const ArchiveFolderLook&) = delete;

    // Starts look on a thread of its own; false (nothing started) while the
    // last one still runs. folder: what it looks at, for the asker's lines.
    bool begin(const QString& folder, std::function<void()> look);
    // A look has begun and not yet ended.
    bool running() const;
    // How long the running look has gone without an answer; 0 when none runs.
    qint64 runningMs() const;
    // True once for each look that has ended since it was last asked.
    bool takeEnded();
    // The folder of the last look begun.
    QString folder() const { return m_folder; }

private:
    struct State;
    std::shared_ptr<State> m_state;
    QString m_folder;
};
} // namespace Corvane
