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
// - Every look at a folder's file system runs on a thread of its own
//   (ArchiveFolderLook), never on the main thread: a folder whose file
//   system does not answer within NoAnswerMs (a network share whose server
//   is gone, a hung drive) is away too ("it does not answer"), and the
//   default folder stands in; while that look still waits, no other begins.
// Lives in the main thread, where start-up (Bootstrap) makes, starts and owns
// it; its timer is a child of the application object.
#include "ArchiveFolderLook.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace Corvane
{
class ArchiveFolderReturn
{
public:
    static constexpr int CheckMs = 10000;
    static constexpr int LossCheckMs = 2000;
    // A look at the folder that has not answered within this is judged as
    // the folder not answering.
    static constexpr int NoAnswerMs = 5000;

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

    // Why a folder whose look has not answered within NoAnswerMs is away.
    static QString noAnswerText();

private:
    // What a look found, filled in on its thread, read on the main thread
    // once it has ended.
    struct Found
    {
        enum Kind
        {
            InUse,   // the folder in use
            Return,  // the stored folder, while the default one stands in
            StandIn, // the default folder taken to stand in for one that does not answer
            Other    // nothing to act on (the default folder's own look, the finish of rows)
        } kind = Other;
        QString folder;
        QString why;     // empty: usable / the folder recorded into
        QString standIn; // the default folder as taken
        QString text;    // the error line of a folder that is away
        QString error;   // what a look that threw said
    };

    void check();
    void checkInUse();
    void checkReturn();
    void noAnswer();
    void apply(const Found& found);
    void applyEnded();
    void standIn(const QString& folder, const QString& standInFolder, const QString& text);
    void endStandingIn();
    void warnOnce(const QString& folder, const QString& error);
    bool begin(ArchiveFolderLook& look, const std::shared_ptr<Found>& found, std::function<void()> run);

    QString m_default;
    QString m_stored; // empty while the folder in use is the stored one
    QList<qlonglong> m_waitingRows;
    QPointer<QTimer> m_timer;
    int m_ticks = 0;
    bool m_warned = false;
    // The look at the folder in use or at the stored one, and the taking of
    // the default folder when that look does not answer.
    ArchiveFolderLook m_look;
    ArchiveFolderLook m_standInLook;
    std::shared_ptr<Found> m_found;
    std::shared_ptr<Found> m_standInFound;
    bool m_noAnswerSaid = false;
};
} // namespace Corvane
