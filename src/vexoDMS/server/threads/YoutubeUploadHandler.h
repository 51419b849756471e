#pragma once
// The YouTube upload engine: takes the upload requests of finished event
// recordings ({"archiveId"}) and runs one upload job per request on a job
// thread of its own (JobThreads); the jobs hold the YouTube upload lock, so
// one runs at a time, each on its own worker database connection.
// Thread: its own (a VexoThreadBase living in itself); `upload` reaches
// `uploadSlot` there, which only starts the job. Owned by SpSingleton; start-up
// creates and starts it, the orderly stop ends it.
#include "vexoCore/DTO.h"
#include "vexoCore/VexoThreadBase.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QVariant>

namespace Corvane
{
class YoutubeUploadHandler : public VexoCore::VexoThreadBase
{
    Q_OBJECT
public:
    // A recording is offered at most this many upload attempts.
    static constexpr int MaxAttempts = 4;

    YoutubeUploadHandler() = default;
    ~YoutubeUploadHandler() override;

    // One upload job for the archive row (runs on the caller's thread).
    static void uploadJob(const QVariant& archiveId);

signals:
    // {"archiveId": the archive row of a finished event recording}.
    void upload(SpDto dto);

public slots:
    // Starts the upload job on a job thread and returns.
    void uploadSlot(SpDto dto);

protected:
    void run() override;

private:
    VexoCore::SharedPointerEx<VexoCore::DBSimple> m_db;
};
} // namespace Corvane
