#pragma once
// While the default archive folder stands in for the stored one (unusable at
// start: a plain file in its place, its drive away), looks at the stored
// folder every CheckMs. Once it is a folder again, writable, with the free
// space a recorder needs to begin a file, the pipelines record there from
// their next file on, the log says so in one line and the looking ends; the
// folder that stood in keeps its recordings, still cleaned up and listed
// (ServerController::ArchiveFolders). A folder the administrator names
// meanwhile ends the looking. Lives in the main thread, where start-up
// (Bootstrap) makes, starts and owns it; its timer is a child of the
// application object.
#include <QPointer>
#include <QString>
#include <QTimer>

namespace Corvane
{
class ArchiveFolderReturn
{
public:
    static constexpr int CheckMs = 10000;

    // stored: the folder the setting names; standIn: the one in use instead.
    ArchiveFolderReturn(QString stored, QString standIn);
    ~ArchiveFolderReturn();
    ArchiveFolderReturn(const ArchiveFolderReturn&) = delete;
    ArchiveFolderReturn& operator=(const ArchiveFolderReturn&) = delete;

    void start();

    // A folder, writable, on a disk with the room a recorder needs to begin
    // a file.
    static bool isUsable(const QString& folder);

private:
    void check();

    QString m_stored;
    QString m_standIn;
    QPointer<QTimer> m_timer;
    bool m_warned = false;
};
} // namespace Corvane
