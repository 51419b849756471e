#pragma once
// The video archive rows ("archive"): list, and the start-up removal of the
// recordings that never ended.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch. Service code
// (start-up, the recording handler) builds one on its own connection.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"

#include <QStringList>

namespace ServerController
{
class ArchiveController : public ControllerBase, public ActionHandlerTrGetListControllerHelper
{
public:
    explicit ArchiveController(VexoCore::DBSimple* db);
    ~ArchiveController() override = default;

    // Lists only the requester's own rows. Where the archive lies on the
    // server's disk is the administrator's to know: others see each row's
    // "filePath" below the archive folder that holds it ("events/..."; the
    // folders of ArchiveFolders), or only the file's name when it lies
    // outside them all, and may not filter by it.
    void handleTrGetList() override;

    // The row's path as a non-administrator sees it (see handleTrGetList).
    static QString pathShownToUsers(const QString& filePath, const QStringList& archiveFolders);

    // Start-up, before the pipelines run, for every row whose recording
    // never ended ("final" false; the server was killed or lost power): a
    // file inside one of the archive folders that holds video finishes its row
    // (end and duration from its last packet; a container whose stated
    // length is wrong is rewritten with its index); a missing, empty or
    // unreadable one is removed with its row. A row whose file lies outside
    // them all goes without its file. A row whose file lies in a folder that
    // is away (awayFolders: its drive not there) is neither removed nor
    // changed: its id is returned, to be finished (finishRecords) once the
    // folder is back. Each removal and repair is logged with the path and
    // the reason. Throws on a database failure.
    QList<qlonglong> removeNotFinalRecords(const QStringList& archiveFolders,
                                           const QStringList& awayFolders = QStringList());
    // The rows of ids that are still not final, as removeNotFinalRecords
    // treats those inside the archive folders: once their folder is back.
    void finishRecords(const QList<qlonglong>& ids);
    void removeNotFinalRecords(const QString& videoBasePath)
    {
        removeNotFinalRecords(QStringList{videoBasePath});
    }

    // Start-up, before the pipelines run: a recording file in an archive
    // folder of this install that no row names (its row was lost: the
    // database refused it, its disk full, or the server was killed before it
    // was written). A file whose header names a camera source that devices
    // of this database hold (VexoStreamer::RecordingTag, their producer keys
    // of the earlier run) and that holds video gets its rows again, final,
    // one for each of those devices that records it (an event recording
    // (type 2): those that detect motion; a timelapse segment: the enabled
    // ones; all that hold the key when none of them does), its times from
    // the video it holds: the file's last write is its end, its played length
    // its duration (30 times that for a timelapse), the difference its
    // start; a container whose stated length is wrong is rewritten with its
    // index first. A file of ours that holds no video (a recording killed
    // before its first picture) is removed, as its writer removes one at its
    // end; so is one named as a recording is (its id) that ends inside its
    // header (empty, or FLV without one whole tag: killed between making
    // the file and writing its header out), which holds nothing. Anything
    // else (no source named, one no device holds any more, a file that is
    // not a recording) is left alone. What was done, for the log; throws on
    // a database failure.
    enum class FileRows
    {
        Made,
        RemovedWithoutVideo,
        NotKnown
    };
    FileRows rowsFromFile(const QString& file, int type, QString* said);

    // Row types: a timelapse segment of the "event" mode, an event
    // recording, a timelapse segment of the "full" mode.
    static constexpr int TimelapseEventType = 1;
    static constexpr int EventType = 2;
    static constexpr int TimelapseFullType = 3;

    // Timelapse rows (event mode 1, full mode 3) cover 30 times the time
    // their files play.
    static bool isTimelapseType(int type) { return type == 1 || type == 3; }

protected:
    void maskAnswer(VexoCore::DTO& answer) const override;

private:
    // A row whose recording never ended.
    struct Unfinished
    {
        qlonglong id;
        QString file;
        qint64 dtStart;
        int type;
    };
    // Finished from its file, or removed with it when it holds no video.
    void finishOrRemove(const Unfinished& row);
    // Finishes the row from its file; the reason it cannot, else empty.
    QString finishFromFile(qlonglong id, const QString& file, qint64 dtStart, int type);
    void removeRow(qlonglong id);

public:
    class Factory : public ControllerFactoryOf<ArchiveController>
    {
    };
};
} // namespace ServerController
