#pragma once
// Watches the archive folder in use and, while the default folder stands in
// for the stored one, the stored one's return.
// - The folder in use is looked at every LossCheckMs: once its mark no
//   longer holds the identity expected of it (VexoStreamer::ArchiveDrive:
//   its drive unmounted, its mount point showing, another drive there, the
//   mark deleted), the default folder stands in from each recorder's next
//   file on, the log says so in an error line, and the folder's rows wait
//   (ServerController::ArchiveFolders::setAway). A copy of the folder put in
//   its place holds the same identity and goes on being recorded into.
// - While the default folder stands in, the stored folder is looked at every
//   CheckMs. Once it is the folder recorded into again (its identity back,
//   whoever mounted what, or taken as ArchiveFolderIdentity takes a folder
//   without a stored identity; it is never made), writable, with the free
//   space a recorder needs to begin a file, the pipelines record there from
//   their next file on, the rows of recordings that never ended there are
//   finished from their files, and the log says so in one line; the folder
//   that stood in keeps its recordings, still cleaned up and listed
//   (ServerController::ArchiveFolders). A folder the administrator names
//   meanwhile ends the standing in.
// Lives in the main thread, where start-up (Bootstrap) makes, starts and owns
// it; its timer is a child of the application object.
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace Corvane
{
class ArchiveFolderReturn
{
public:
    static constexpr int CheckMs = 10000;
    static constexpr int LossCheckMs = 2000;

    // defaultFolder: the folder that stands in.
    explicit ArchiveFolderReturn(QString defaultFolder);
    ~ArchiveFolderReturn();
    ArchiveFolderReturn(const ArchiveFolderReturn&) = delete;
    ArchiveFolderReturn& operator=(const ArchiveFolderReturn&) = delete;

    // The default folder stands in for stored from the start (unusable at
    // start); waitingRows: rows of recordings that never ended in it, to be
    // finished from their files once it is back.
    void standInFrom(QString stored, QList<qlonglong> waitingRows = QList<qlonglong>());
    void start();

    // A folder, writable, on a disk with the room a recorder needs to begin
    // a file.
    static bool isUsable(const QString& folder);
    // Empty when the folder is usable; else why not.
    static QString whyNotUsable(const QString& folder);
    // The error line of a stored folder for which the default one stands
    // in; it says so when the stand-in cannot be recorded into either.
    static QString unusableText(const QString& stored, const QString& why, const QString& standIn);

private:
    void check();
    void checkInUse();
    void checkReturn();
    void endStandingIn();

    QString m_default;
    QString m_stored; // empty while the folder in use is the stored one
    QList<qlonglong> m_waitingRows;
    QPointer<QTimer> m_timer;
    int m_ticks = 0;
    bool m_warned = false;
};
} // namespace Corvane
