#pragma once
// The Telegram upload thread of the media server: each `upload` (a finished
// event recording in which a person was seen, {"archiveId": id}) starts one
// upload job, which counts the row's attempt (at most 4), reads the owner's
// Telegram settings and runs the Telegram helper with the clip
// (invokeTelegram). Jobs run one at a time (telegramUploadMutex), each on a
// job thread of its own (JobThreads) with its own worker connections.
// Thread: its own (a VexoThreadBase living in itself); `uploadSlot` runs
// there and only starts the job. Owned by SpSingleton; start-up creates and
// starts it, the orderly stop ends it.
#include "vexoCore/DTO.h"
#include "vexoCore/VexoThreadBase.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QString>

namespace Corvane
{
class TelegramUploadHandler : public VexoCore::VexoThreadBase
{
    Q_OBJECT
public:
    // dbFolder: where the SQLite database lies (<root>/var/lib/vexoDMS).
    explicit TelegramUploadHandler(const QString& dbFolder);
    ~TelegramUploadHandler() override;

    // One upload job for the archive row dto["archiveId"], on the calling
    // thread.
    static void runUploadJob(SpDto dto);

signals:
    void upload(SpDto dto);

public slots:
    // Starts the upload job on a job thread and returns.
    void uploadSlot(SpDto dto);

protected:
    void run() override;

private:
    QString m_dbFolder;
    VexoCore::SharedPointerEx<VexoCore::DBSimple> m_db;
};
} // namespace Corvane
