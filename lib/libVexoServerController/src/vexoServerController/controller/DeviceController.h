#pragma once
// The cameras ("device"): the generic actions, each device change carried
// through to the camera pipelines, and the start-up set-up of those
// pipelines. Rows and running pipelines agree: an enabled device holds the
// key of a running pipeline, devices of one network or USB source and type
// share one pipeline, which runs the union of their analytics; each
// video-file or screen device has its own. A client never sets the
// pipeline or live-sender keys of a row, and a source must suit its type.
// An analytics switch whose stage the device's pipeline cannot run (its
// model file missing) is stored off, and the create or update answer names
// it with the reason under "analyticsRefused" (flag: reason); a device
// without a running pipeline (disabled) stores its switches as sent.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch. Start-up and
// other controllers make short-lived ones on their own connection.
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/DeviceAnalytics.h"
#include "vexoServerController/controller/RequestWorkCaps.h"
#include "vexoServerController/controller/baseControllers/DeviceBaseController.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrCreateControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrRemoveControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

#include <QJsonObject>
#include <QMap>
#include <QSqlQuery>
#include <functional>
#include <memory>
#include <mutex>

namespace VexoStreamer
{
class ContextProducer;
}

namespace ServerController
{
class DeviceController : public DeviceBaseController,
                         public ActionHandlerTrGetListControllerHelper,
                         public ActionHandlerTrCreateControllerHelper,
                         public ActionHandlerTrUpdateControllerHelper,
                         public ActionHandlerTrInfoControllerHelper,
                         public ActionHandlerTrRemoveControllerHelper
{
public:
    // How long a request waits for a pipeline it made to enter the
    // manager's table (its reader thread starting).
    static constexpr int PipelineRegisterWaitMs = 10000;
    // How long the device test waits for a source to open.
    static constexpr int TestOpenTimeoutMs = 5000;

    explicit DeviceController(VexoCore::DBSimple* db);
    ~DeviceController() override = default;

    // Lists only the requester's own rows.
    void handleTrGetList() override;

    // Member of a create or update answer: the switches stored off because
    // their stage cannot run, each with its reason.
    static constexpr const char* RefusedAnalyticsKey = "analyticsRefused";

    void createEntry(const bool& commit) override;
    void updateEntry(const bool& commit) override;
    void removeEntry(const bool& commit) override;

    void handleTrCreate() override;
    void handleTrUpdate() override;

    // The generic actions, the two live views and the device actions beyond them.
    bool execAction(const QString& action) override;
    // A live view over a direct connection: an RTP sender on the camera's
    // pipeline aimed at the requester's address and the request's UDP ports
    // (1024-65535), its key stored on the row (the row's previous sender
    // ended) and noted for the requesting connection; answers the SDP text.
    // Only the owner's enabled cameras.
    void handleTrGetSDP();
    // The same through the relay, once the client's and the server's UDP
    // peers have punched their paths: the sender binds the server peers'
    // ports and aims at the client's endpoints named in "rtp" and "rtcp".
    // Refused (4000) unless the requester's sign punched exactly those
    // ports towards exactly those endpoints a short time ago.
    void handleTrGetSDPP2P();
    // The sender's net parameters of a relayed live view, from the request's
    // "rtp" and "rtcp" address objects.
    static QMap<QString, QVariant> p2pNetParams(const QJsonObject& rtp, const QJsonObject& rtcp);
    // True when both local ports of the net parameters name a kept punched
    // path of sign whose endpoint is the parameters' target.
    static bool punchedFor(const QString& sign, const QMap<QString, QVariant>& netParams);
    // "trDeviceCount": how many of the requester's devices have the type "deviceType".
    void handleTrDeviceCount();
    // "trTest": starts the program's test of "values"."source" and answers at
    // once; a source that DeviceSourceCheck::isTestable refuses (web sources
    // allowed to the administrator only) is answered 4000 and nothing opens.
    void handleTrTest();
    // "trCleanUserData": removes every device of the requester (not the administrator).
    void handleTrCleanUserData();
    // "trSyncData": makes the requester's devices (not the administrator's)
    // mirror the administrator's, matched by "source": rows of a source the
    // administrator no longer has go, rows of a kept source are updated in
    // place (same id, archive kept), missing ones are created.
    void handleTrSyncData();
    // Removes every device of the owner, each committed on its own as a
    // device removal does it (its pipeline ended or left, its live sender
    // ended, its recording rows counted in the log); tells no client. For
    // the removal of a user, whose rows the database would drop unseen.
    void removeDevicesOf(const QVariant& owner);

    // ---- start-up (main thread, "MASTER" connection)
    // No live sender outlives the process.
    void resetRtpSenderConsumerKeys();
    // One pipeline per enabled network or USB source and type, one per
    // enabled video-file or screen device; every row of a group (and each
    // video-file or screen row) gets its pipeline's key.
    void initContextProducers();
    // Source groups: one row per network/USB source and type (flags and
    // "enabled" united over its devices, "id" null), one per video-file or
    // screen device (with its "id"). Null arguments leave their condition out.
    std::shared_ptr<QSqlQuery> selectSourceGroups(const QVariant& source, const QVariant& deviceId,
                                                  const QVariant& enabled);

    class Factory : public ControllerFactoryOf<DeviceController>
    {
    };

protected:
    // Sources show their password masked in every answer.
    void maskAnswer(VexoCore::DTO& answer) const override;

private:
    struct StoredDevice
    {
        QVariant id;
        QVariant owner;
        QVariant typeId;
        QString source;
        bool enabled = false;
        QString key;
        QString rtpKey;
        DeviceAnalytics flags;
    };
    // The other enabled devices that hold a pipeline key.
    struct Holders
    {
        int count = 0;
        DeviceAnalytics flags;
    };

    // What the two live-view requests do differently: the refusals checked
    // before the row's current view is touched, the sender's net parameters
    // (asked for after the pipeline is found) and the answer for the SDP text.
    struct LiveViewSteps
    {
        QString saFn;
        std::function<void()> refuse;
        std::function<QMap<QString, QVariant>()> netParams;
        std::function<VexoCore::DTO(const QString& sdp)> answer;
    };
    // The steps shared by both: the owner's enabled device, the previous
    // sender ended, a new one started on the pipeline, its key stored on the
    // row and noted for the requester, all while the camera is held
    // (CameraViewLock); always answers.
    void runLiveView(const QString& where, const LiveViewSteps& steps);

    bool loadStored(const QVariant& id, StoredDevice* device);
    // The live sender's key the device row holds now (empty when none).
    QString currentRtpKey(const QVariant& id);
    // The ids of the owner's device rows (not the table's first row), ascending.
    QVariantList ownDeviceIds(const QVariant& owner);
    // Removes the owner's device, committed, telling no client.
    void removeDeviceOf(const QVariant& id, const QVariant& owner);
    // Removes one of the requester's devices, committed, and tells the requester.
    void removeOwnDevice(const QVariant& id);
    // The requester's copy of the administrator's device row (loaded in
    // model; its source with the password masked): created when ownId is
    // null, else updated when it differs.
    void syncOwnDevice(const QMap<QString, QVariant>& adminRow, const QVariant& ownId);
    // The type's code, -1 when the type row does not exist.
    int typeCode(const QVariant& typeId);
    Holders enabledHolders(const QString& key, const QVariant& exceptId);
    // The key of a running pipeline of an enabled device with this network
    // or USB source and type (not exceptId); empty when none.
    QString runningSharedKey(const QString& source, const QVariant& typeId, int typeCode,
                             const QVariant& exceptId);
    // What a pipeline reads for a row's source: a user's copy of an
    // administrator's camera holds the source with its password masked (no
    // user holds another owner's secret), which stands for the
    // administrator's camera of that type whose masked source it equals;
    // any other source stands for itself.
    QString pipelineSource(const QString& source, const QVariant& typeId);
    std::shared_ptr<VexoStreamer::ContextProducer>
    makePipeline(int typeCode, const DeviceAnalytics& flags, const QString& source, const QVariant& monitorN);
    std::shared_ptr<VexoStreamer::ContextProducer> makePipeline(const QJsonObject& config);
    // Throws NotAllowedCode when a further pipeline for this request would
    // pass the owner's or the server's cap (RequestWorkCaps); deviceId is
    // the device that gets it (not counted with the owner's), releasing
    // true when the device's current pipeline ends with the change.
    void refuseBeyondPipelineCaps(const QVariant& deviceId, bool releasing);
    // Throws NotAllowedCode when a further live view would pass the owner's
    // or the server's cap on running views (RequestWorkCaps), counted by the
    // camera rows that hold a sender's key, the device's own left out.
    void refuseBeyondLiveViewCaps(const QVariant& deviceId);
    // Logs and throws NotAllowedCode when the owner's count or the server's
    // total of the things named reaches its cap.
    void refuseBeyond(const RequestWorkCaps::Caps& caps, qlonglong owned, qlonglong total,
                      const QString& what);
    // The first column of the query's first row as a count (0 without a row).
    qlonglong countOf(const QString& sql, const QMap<QString, QVariant>& params);
    // Throws NotAllowedCode when a further device row would pass the
    // owner's or the server's cap on rows (RequestWorkCaps).
    void refuseBeyondDeviceCaps();
    enum class CapsCount
    {
        Pipelines,
        LiveViews,
        Devices
    };
    // Held by a request from a caps' count until the row of what it made
    // (a pipeline's key, a sender's key, a device) is stored (process-wide;
    // taken in this order: devices, then pipelines, then a camera's
    // CameraViewLock, then live views).
    static std::mutex& capsMutex(CapsCount count);
    // A new pipeline's settings: the motion settings from the device's plugin
    // row, and the known persons of the owners of the devices that hold it.
    void giveMotionSettings(const std::shared_ptr<VexoStreamer::ContextProducer>& pipeline,
                            const QVariant& deviceId);
    // A joined shared pipeline runs this device's analytics too.
    void joinAnalytics(const QString& key, const QVariant& deviceId, const DeviceAnalytics& flags);
    // `flags` without those of `checked` that the pipeline cannot run, which
    // are also turned off in the model and in *values (when given), their
    // reasons kept for the answer and logged. A null pipeline keeps every
    // flag.
    DeviceAnalytics keepRunnable(const std::shared_ptr<VexoStreamer::ContextProducer>& pipeline,
                                 const DeviceAnalytics& flags, const DeviceAnalytics& checked,
                                 QJsonObject* values);
    // The success answer set by the generic handler, with the switches that
    // were stored off.
    void tellNotRunnable();
    void eraseLiveSender(const QString& rtpKey);
    // Tells the direct connection or relay peer that asked for a view of the
    // device, when it is not this request's, that a newer view of the same
    // user replaced it ("device_srLiveViewEnded" with "deviceID" and "reason"
    // "replaced"); a relay peer through the relay, as its answers go.
    void tellViewReplaced(const QString& previousRequester, const QVariant& deviceId) const;
    // The type's code for a client's source, checked: 9000 without the
    // type, 4000 for a source the type may not read, and 4000 to anyone but
    // the administrator for the server machine's own screen, capture devices
    // and files (the administrator's copies that the sync makes are not
    // checked here).
    void checkSource(const QVariant& typeId, const QString& source, int missingTypeCode);

    // The switches this request stored off, by flag, with their reasons.
    QMap<QString, QString> m_notRunnable;
};
} // namespace ServerController
