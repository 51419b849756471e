/*
 * Serves the requests that create, change, remove and view camera rows, and keeps the running
 * stream pipelines in step with those rows. ctxProducerKey in a row names the pipeline that reads
 * its source; enabled RTSP or USB rows with one source share a pipeline, which runs the union of
 * their analytics switches. The handlers check ownership, source and ports first; the entry
 * methods then count caps under a mutex, make or find the pipeline, store the row, and afterwards
 * stop or switch pipelines. rtpSenderConsumerKey names the row's one live sender, which is
 * replaced or ended under CameraViewLock. At start-up, pipelines are rebuilt from grouped rows and
 * their new keys written back.
 */
#include "vexoServerController/controller/DeviceController.h"

#include "vexoServerController/controller/CameraViewLock.h"
#include "vexoServerController/controller/DeviceRecStateController.h"
#include "vexoServerController/controller/DeviceSourceCheck.h"
#include "vexoServerController/controller/DeviceTypeController.h"
#include "vexoServerController/controller/ImageController.h"
#include "vexoServerController/controller/LiveStreamRequesters.h"
#include "vexoServerController/controller/PluginController.h"
#include "vexoServerController/controller/ProgramServices.h"
#include "vexoServerController/controller/PunchedPeerRecords.h"
#include "vexoServerController/controller/RequestWorkCaps.h"
#include "vexoServerController/controller/StorageSettingsController.h"
#include "vexoServerController/controller/YoutubeSettingsController.h"
#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerManagerBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SecretMask.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/model/DeviceModel.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/consumers/ConsumerManager.h"
#include "vexoRestreamer/consumers/RtpSenderStreamConsumer.h"
#include "vexoRestreamer/producers/CvMatStreamProducer.h"
#include "vexoRestreamer/producers/FaceRecognizerProducer.h"
#include "vexoRestreamer/producers/MotionDetectionProducer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"
#include "vexoRestreamer/producers/TimelapseProducer.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSqlRecord>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <optional>

namespace ServerController
{
namespace
{
VexoCore::SharedPointerEx<VexoStreamer::ContextProducerManager> pipelines()
{
    return SpSingleton<VexoStreamer::ContextProducerManager>::handle();
}

// Text is true only when it is exactly "true" or "1", so "TRUE", "f" and empty text are false.
// QVariant::toBool alone would take text such as "f" as true. Values of other types go through the
// normal conversion.
bool readBool(const QVariant& value)
{
    if (value.type() == QVariant::String)
        return value.toString() == QLatin1String("true") || value.toString() == QLatin1String("1");
    return value.toBool();
}

const QStringList& clientForbiddenFields()
{
    // Built once, on first use. Create and update strip these fields from the request, and create
    // clears them in the model too: a client's value here would tie the row to a pipeline or
    // sender that the server did not choose for it.
    static const QStringList fields{"ctxProducerKey", "rtpSenderConsumerKey"};
    return fields;
}

// A client's UDP port of a live view: a number (or its text) in the range the
// RTP sender accepts, else 0.
int clientPort(const QJsonValue& value)
{
    bool ok = false;
    // Text is parsed as text and anything else through QVariant, so both 5000 and "5000" give
    // 5000. A missing value or text that is no number leaves ok false and ends as 0.
    const qlonglong port =
        value.isString() ? value.toString().toLongLong(&ok) : value.toVariant().toLongLong(&ok);
    // The comparison with the double turns away fractions: 5000.5 converts to a whole number that
    // differs from it, so the result is 0 and not a rounded port.
    if (!ok || (value.isDouble() && value.toDouble() != double(port)) ||
        port < VexoStreamer::RtpSenderStreamConsumer::MinRemotePort ||
        port > VexoStreamer::RtpSenderStreamConsumer::MaxRemotePort)
        return 0;
    return int(port);
}

// Keys of a row that only the server writes, taken out of a client's "values".
QJsonObject withoutServerKeys(QJsonObject values)
{
    // The parameter is a copy, so the request keeps its keys until the caller writes the result
    // back with setRequestParamsValue.
    for (const QString& field : clientForbiddenFields())
        values.remove(field);
    return values;
}
} // namespace

// Besides serving a request, the class is built as a short-lived scratch object on the same
// database connection, to load a row into a model of its own without touching the model of the
// request.
DeviceController::DeviceController(VexoCore::DBSimple* db)
    : DeviceBaseController(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::DeviceModel()), db),
      ActionHandlerTrGetListControllerHelper(this), ActionHandlerTrCreateControllerHelper(this),
      ActionHandlerTrUpdateControllerHelper(this), ActionHandlerTrInfoControllerHelper(this),
      ActionHandlerTrRemoveControllerHelper(this)
{
    setControllerName("device");
}

void DeviceController::handleTrGetList()
{
    // The condition has to be set before the shared list handler runs, as that handler is given
    // nothing else to narrow the rows by.
    setOwnerEndWhereCondition();
    ActionHandlerTrGetListControllerHelper::handleTrGetList();
}

// ---- handlers --------------------------------------------------------------------------

void DeviceController::checkSource(const QVariant& typeId, const QString& source, int missingTypeCode)
{
    // Returns quietly when the source may be used and throws an int code otherwise. The caller
    // chooses the code for an unknown type: create passes 9000, update 14002.
    const int code = typeCode(typeId);
    if (code < 0)
        throw missingTypeCode;
    // Asked before the source is looked at: a user learns nothing of the
    // server's devices or files from the answer.
    if (DeviceSourceCheck::isServerMachineSource(code) && !requesterIsAdmin())
    {
        requestLine(spdlog::level::warn,
                    QString("%1. Source of device type code %2 refused to user '%3': the "
                            "server machine's screen, capture devices and files are the "
                            "administrator's")
                        .arg(VEXO_LOCATION)
                        .arg(code)
                        .arg(VexoCore::Log::peerValue(sign().toString())));
        throw NotAllowedCode;
    }
    // Only a video file is compared with the server's folders.
    const QStringList folders = code == 4 ? ProgramServices::installed()->serverFolders() : QStringList();
    // Reached only once the administrator check has passed. For types other than 4 the folder list
    // is empty.
    if (!DeviceSourceCheck::isAllowed(code, source, folders))
    {
        // The source can carry the camera's password, so the log gets the masked form.
        requestLine(spdlog::level::warn, QString("%1. Source refused for device type code %2: '%3'")
                                             .arg(VEXO_LOCATION)
                                             .arg(code)
                                             .arg(VexoCore::SecretMask::maskUrlPassword(source)));
        throw 4000;
    }
}

void DeviceController::handleTrCreate()
{
    // Two functions are handed over: the first cleans and checks the request, the second stores
    // the row inside runGuarded.
    ActionHandlerTrCreateControllerHelper::runCheckedThen(
        VEXO_LOCATION, ActionHandlerTrCreateControllerHelper::saFn,
        [this]
        {
            const QJsonObject values = requestParamValue("values").toObject();
            setRequestParamsValue("values", withoutServerKeys(values));
            // The client's values sit both in the request and in the model. Cleaning the request
            // alone would leave the model's copy of the keys to be stored.
            for (const QString& field : clientForbiddenFields())
                model()->setValue(field, QVariant());
            checkSource(model()->value("rstIdDeviceType"), model()->value("source").toString(), 9000);
        },
        [this]
        {
            ActionHandlerTrCreateControllerHelper::runGuarded(
                VEXO_LOCATION, ActionHandlerTrCreateControllerHelper::saFn, MULTICAST_SR_INSERTED,
                QList<QVariant>{sign()}, true,
                [this]
                {
                    insertRequestedRow();
                    // Has to follow the insert: it extends the response parameters that exist by
                    // then, and reads the refusals keepRunnable noted while the row was being
                    // made.
                    tellNotRunnable();
                });
        });
}

void DeviceController::handleTrUpdate()
{
    ActionHandlerTrUpdateControllerHelper::runCheckedThen(
        VEXO_LOCATION, ActionHandlerTrUpdateControllerHelper::saFn,
        [this]
        {
            QJsonObject values = withoutServerKeys(requestParamValue("values").toObject());
            setRequestParamsValue("values", values);
            StoredDevice stored;
            // The stored row, not the request, is what the checks below go by. A missing row
            // answers 5, a row of another owner 14001.
            if (!loadStored(values.value("id").toVariant(), &stored))
                throw 5;
            // Compared as numbers, so an id that arrives as text in one place and as an integer in
            // the other still matches.
            if (stored.owner.toLongLong() != idOwner().toLongLong())
                throw 14001;
            // Answers show the source's password masked; a client that sends
            // it back so keeps the stored one, for the same camera only.
            const QString sentSource = values.value("source").toString();
            if (values.contains("source") && VexoCore::SecretMask::hasMaskedUrlPassword(sentSource))
            {
                QString restored;
                // Fails when the masked text cannot be matched to the stored source. Storing it as
                // sent would replace the real password with the mask.
                if (!VexoCore::SecretMask::restoreUrlPassword(sentSource, stored.source, &restored))
                    throw 4000;
                // The restored source goes to the JSON, the request and the model, so that the
                // later comparison with the stored source and the update itself see the same text.
                values.insert("source", restored);
                setRequestParamsValue("values", values);
                model()->setValue("source", restored);
            }
            // An unchanged source is not checked again, so a user can still rename or switch a
            // camera whose source only the administrator may set. A masked source restored to the
            // stored one counts as unchanged. The type comes from the stored row, whatever the
            // request says.
            if (values.contains("source") && values.value("source").toString() != stored.source)
                checkSource(stored.typeId, values.value("source").toString(), 14002);
        },
        [this]
        {
            ActionHandlerTrUpdateControllerHelper::runGuarded(
                VEXO_LOCATION, ActionHandlerTrUpdateControllerHelper::saFn, MULTICAST_SR_UPDATED,
                QList<QVariant>{sign()}, true,
                [this]
                {
                    updateRequestedRow();
                    tellNotRunnable();
                });
        });
}

void DeviceController::tellNotRunnable()
{
    // With nothing refused the answer stays exactly as the insert or update left it.
    if (m_notRunnable.isEmpty())
        return;
    QJsonObject refused;
    for (auto it = m_notRunnable.constBegin(); it != m_notRunnable.constEnd(); ++it)
        refused.insert(it.key(), it.value());
    // Starts from the present answer and sets it again with one more member, a map from switch
    // name to reason, so that nothing already in the answer is lost.
    VexoCore::DTO answer = responseParams();
    answer.insert(RefusedAnalyticsKey, refused);
    setResponseOk(answer);
}

// Returns the flags with each switch the pipeline cannot run turned off, and mirrors that in the
// model, in values when given, in m_notRunnable for the answer, and in the log. checked is handed
// on to notRunnable: a device that joins a pipeline passes all its switches, one that stays passes
// those the request turns on. If the reasons name isDetectFace, that flag comes back false and is
// stored as false.
DeviceAnalytics DeviceController::keepRunnable(const std::shared_ptr<VexoStreamer::ContextProducer>& pipeline,
                                               const DeviceAnalytics& flags, const DeviceAnalytics& checked,
                                               QJsonObject* values)
{
    // A disabled device, or one whose pipeline is not found, has nothing to be checked against, so
    // its switches are kept as wanted.
    if (!pipeline)
        return flags;
    DeviceAnalytics runnable = flags;
    const QMap<QString, QString> reasons = flags.notRunnable(*pipeline, checked);
    for (auto it = reasons.constBegin(); it != reasons.constEnd(); ++it)
    {
        runnable.setFlag(it.key(), false);
        model()->setValue(it.key(), false);
        // Create passes null, as its switches are kept in the model. Update passes the JSON that
        // it later writes back to the request.
        if (values)
            values->insert(it.key(), false);
        m_notRunnable.insert(it.key(), it.value());
        // On create this runs before the insert, when the row has no id yet.
        const QVariant id = model()->idValue();
        requestLine(spdlog::level::warn,
                    QString("%1 of user '%2': %3 stored off: %4")
                        .arg(id.isNull() ? QString("New camera") : "Camera " + id.toString(),
                             VexoCore::Log::peerValue(sign().toString()), it.key(), it.value()));
    }
    return runnable;
}

void DeviceController::maskAnswer(VexoCore::DTO& answer) const
{
    // Rows, and the echo of the request, show no camera password.
    answer = VexoCore::DTO(VexoCore::SecretMask::maskUrlPasswords(answer));
}

// ---- live view -------------------------------------------------------------------------

void DeviceController::handleTrGetSDP()
{
    // The asking connection's peer; a request that came by another road uses
    // the sign's registered direct connection.
    QString peerAddress;
    // The three steps share these locals by reference: refuse fills the ports, netParams reads
    // them and fills the address, answer reads the address. They must run in that order and before
    // this method returns.
    int rtpPort = 0;
    int rtcpPort = 0;
    LiveViewSteps steps;
    steps.saFn = "saGetSDP";
    steps.refuse = [this, &rtpPort, &rtcpPort]
    {
        rtpPort = clientPort(requestParamValue("rtpVideoPort"));
        rtcpPort = clientPort(requestParamValue("rtcpVideoPort"));
        // 0 is what clientPort gives for a missing, malformed or out-of-range port. Both ports are
        // needed, one for RTP and one for RTCP.
        if (rtpPort == 0 || rtcpPort == 0)
            throw int(NotAllowedCode);
    };
    steps.netParams = [this, &peerAddress, &rtpPort, &rtcpPort]
    {
        VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> connection = requester();
        if (connection.isNull())
            connection = _spVexoServerManager->spVexoTcpServerBase()->baseVexoConnection(sign());
        // The stream goes to the address the connection really comes from; the request has no say
        // in it beyond the two ports.
        peerAddress = connection->socket()->peerAddress().toString();
        return QMap<QString, QVariant>{
            {"remoteIP", peerAddress}, {"remoteRtpVideoPort", rtpPort}, {"remoteRtcpVideoPort", rtcpPort}};
    };
    steps.answer = [this, &peerAddress](const QString& sdp)
    {
        // The ports are echoed as the client sent them, so a port sent as text comes back as text.
        // The sender itself uses the parsed numbers.
        return VexoCore::DTO{{"id", requestParamValue("idDevice")},
                             {"peerAddress", peerAddress},
                             {"rtpVideoPort", requestParamValue("rtpVideoPort")},
                             {"rtcpVideoPort", requestParamValue("rtcpVideoPort")},
                             {"sdpContent", sdp}};
    };
    runLiveView(VEXO_LOCATION, steps);
}

QMap<QString, QVariant> DeviceController::p2pNetParams(const QJsonObject& rtp, const QJsonObject& rtcp)
{
    // Both sides behind one public address: the client's local endpoint and
    // the server peers' public port numbers; else the client's public
    // endpoint and the server peers' local ports.
    const bool samePublicAddress = rtp.value("yourGlobalIp") == rtp.value("remoteGlobalIp");
    QMap<QString, QVariant> params{{"isP2PMode", true}};
    // With yourLocalPort 6000, yourGlobalPort 40000, remoteLocalPort 7000 and remoteGlobalPort
    // 50000, one shared public address gives remote port 6000 and local port 50000; different
    // addresses give remote 40000 and local 7000. The rtp object alone decides the branch, and
    // rtcp adds only its ports.
    if (samePublicAddress)
    {
        params.insert("remoteIP", rtp.value("yourLocalIp").toString());
        params.insert("remoteRtpVideoPort", rtp.value("yourLocalPort").toInt());
        params.insert("remoteRtcpVideoPort", rtcp.value("yourLocalPort").toInt());
        params.insert("localRtpPort", rtp.value("remoteGlobalPort").toInt());
        params.insert("localRtcpPort", rtcp.value("remoteGlobalPort").toInt());
    }
    else
    {
        params.insert("remoteIP", rtp.value("yourGlobalIp").toString());
        params.insert("remoteRtpVideoPort", rtp.value("yourGlobalPort").toInt());
        params.insert("remoteRtcpVideoPort", rtcp.value("yourGlobalPort").toInt());
        params.insert("localRtpPort", rtp.value("remoteLocalPort").toInt());
        params.insert("localRtcpPort", rtcp.value("remoteLocalPort").toInt());
        params.insert("localRtpVideoPort", rtp.value("yourLocalPort").toInt());
    }
    return params;
}

bool DeviceController::punchedFor(const QString& sign, const QMap<QString, QVariant>& netParams)
{
    // Checked before the casts to quint16 below, which would wrap silently: 70000 would become
    // 4464 and be looked up as another port. A missing port reads as 0 and fails here.
    const auto isPort = [](int port) { return port > 0 && port <= 65535; };
    const QHostAddress target(netParams.value("remoteIP").toString());
    // Both the RTP and the RTCP pair must have a record for this sign; one punched path out of two
    // is not enough.
    for (const auto& pair : {std::make_pair("localRtpPort", "remoteRtpVideoPort"),
                             std::make_pair("localRtcpPort", "remoteRtcpVideoPort")})
    {
        const int local = netParams.value(pair.first).toInt();
        const int remote = netParams.value(pair.second).toInt();
        if (!isPort(local) || !isPort(remote) ||
            !PunchedPeerRecords::allows(sign, quint16(local), target, quint16(remote)))
            return false;
    }
    return true;
}

void DeviceController::handleTrGetSDPP2P()
{
    // Filled by refuse and handed on unchanged by netParams, so the sender gets exactly the
    // endpoints that were compared with the punched records.
    QMap<QString, QVariant> params;
    LiveViewSteps steps;
    steps.saFn = "saGetSDPP2P";
    steps.refuse = [this, &params]
    {
        // Only ports the requester's own peers punched, towards the very
        // endpoints they punched to.
        params = p2pNetParams(requestParamValue("rtp").toObject(), requestParamValue("rtcp").toObject());
        if (!punchedFor(sign().toString(), params))
        {
            requestLine(spdlog::level::warn, QString("%1. Live view refused: ports and targets name no "
                                                     "punched path of sign '%2'")
                                                 .arg(VEXO_LOCATION, sign().toString()));
            throw int(NotAllowedCode);
        }
    };
    steps.netParams = [&params] { return params; };
    steps.answer = [this](const QString& sdp) {
        return VexoCore::DTO{{"id", requestParamValue("idDevice")}, {"sdpContent", sdp}};
    };
    runLiveView(VEXO_LOCATION, steps);
}

// Common body of both live-view requests. The steps supply what differs: refuse checks the
// client's endpoints, netParams gives the sender its addresses and answer builds the reply from
// the SDP. The method ends the camera's previous sender, makes a new one on the running pipeline,
// stores its key and registers it.
void DeviceController::runLiveView(const QString& where, const LiveViewSteps& steps)
{
    // Why the camera's reader cannot open it now, told with every answer
    // once the pipeline is known.
    VexoStreamer::SourceFailureState::Failure sourceFailure;
    // Reads the failure at the time of the call, not now: before the pipeline is known it adds
    // nothing, afterwards it adds the reader's reason. It is also passed to runGuarded, beyond the
    // two uses below.
    const auto sourceFailureMembers = [&sourceFailure]
    {
        if (sourceFailure.isEmpty())
            return VexoCore::DTO();
        return VexoCore::DTO{{"sourceError", sourceFailure.kind},
                             {"sourceErrorText", sourceFailure.text},
                             {"sourceErrorSince", QJsonValue(sourceFailure.sinceMs)}};
    };
    ActionHandlerTrUpdateControllerHelper::runGuarded(
        where, steps.saFn, MULTICAST_SR_NONE, QList<QVariant>(), true,
        [this, where, &steps, &sourceFailure, &sourceFailureMembers]
        {
            const QJsonValue idDevice = requestParamValue("idDevice");
            const QVariant id = idDevice.toVariant();
            DeviceController scratch(db());
            // Another owner's camera answers as a missing one.
            const auto loadOwn = [this, &scratch, &id]
            {
                // The order matters: an invalid or null id stops here and never reaches the query,
                // and the owner is read only from a row that was found.
                return id.isValid() && !id.isNull() && scratch.dao()->getByStrictID(id) &&
                       scratch.model()->value("rstIdOwner").toLongLong() == idOwner().toLongLong();
            };
            const auto missing = [this, &where, &idDevice]
            {
                requestLine(spdlog::level::err,
                            QString("%1. Failed to get device by id. idDevice: %2")
                                .arg(where, idDevice.isString() ? idDevice.toString() : QString()));
                return 9000;
            };
            // Read without the lock first: a missing or foreign camera is turned away without
            // waiting for anyone, and the lock needs the id of a loaded row.
            if (!loadOwn())
                throw missing();
            // The camera's view is read, replaced, counted, started and
            // stored by one request at a time: the row is read again once
            // the camera is held, so that requests sent at once each end
            // the sender of the one before and exactly one stays.
            const CameraViewLock cameraHeld(scratch.model()->idValue().toLongLong());
            // The row may have been removed or given another sender while this request waited for
            // the lock, so what was read before it is not used.
            if (!loadOwn())
                throw missing();
            if (!readBool(scratch.model()->value("enabled")))
                throw 9002;
            // Refused before the camera's current view is touched.
            steps.refuse();

            // The old view ends before the pipeline, the picture and the caps are checked. If one
            // of these fails, the camera is left with no live view and the old one is not brought
            // back.
            const QString previousKey = scratch.model()->value("rtpSenderConsumerKey").toString();
            if (!previousKey.isEmpty())
            {
                // Told while the key still names who asked for it.
                tellViewReplaced(LiveStreamRequesters::requesterOfKey(previousKey),
                                 scratch.model()->idValue());
                eraseLiveSender(previousKey);
                // Cleared at once, not overwritten later, as the steps below can still fail and
                // the row would then name a sender that has ended.
                scratch.dao()->updateByParams("id", {{"rtpSenderConsumerKey", QString()}});
            }

            const QString pipelineKey = scratch.model()->value("ctxProducerKey").toString();
            const std::shared_ptr<VexoStreamer::ContextProducer> pipeline =
                pipelines()->producerByKey(pipelineKey.toStdString());
            // An enabled row can hold a key whose pipeline is not in the manager's table; without
            // a pipeline there is nothing to connect a sender to.
            if (!pipeline)
            {
                requestLine(spdlog::level::err,
                            QString("%1. Failed to get ctxProducer by key. key: %2").arg(where, pipelineKey));
                throw 9001;
            }
            // Taken before the picture check, so that the "no picture" answer can already say why.
            if (const auto reader = pipeline->readerStreamProducer(); !reader.isNull())
                sourceFailure = reader->sourceFailure();

            const QMap<QString, QVariant> netParams = steps.netParams();
            // A camera whose reader has not opened it has no picture to send
            // yet: answered as before (code 1, asked again later), but not
            // logged, as the client asks on every retry and the reader logs
            // the camera's loss and return itself.
            const auto outputParams = pipeline->outputParams();
            if (outputParams.isNull() || outputParams.data()->isEmpty())
            {
                VexoCore::DTO failure{
                    {"exception_description", QStringLiteral("No picture from the camera yet")}};
                failure.appendParamsFromDTO(sourceFailureMembers());
                // Answered and returned from, not thrown, which keeps this expected case apart
                // from the error codes thrown above.
                setResponseFailed(1, failure, true);
                return;
            }
            // This handler holds the sender until appendConsumer takes it. On an exception before
            // that, the sender goes away with the stack.
            auto consumer = std::make_shared<VexoStreamer::RtpSenderStreamConsumer>(pipeline->key());
            consumer->setNetParams(netParams);
            const QString key = QString::fromStdString(consumer->key());
            {
                // Each sender is a thread and three sockets: the owner's and
                // the server's running views are counted, and this one
                // stored, as one step for every request.
                const std::lock_guard<std::mutex> capsHeld(capsMutex(CapsCount::LiveViews));
                // The camera's own row is left out of the count, since its earlier view has just
                // ended. The key is stored before the mutex is released, so the next request's
                // count includes this view.
                refuseBeyondLiveViewCaps(scratch.model()->idValue());
                scratch.dao()->updateByParams("id", {{"rtpSenderConsumerKey", key}});
            }
            QString sdp;
            try
            {
                // Called directly because the pipeline has already opened its source: the signal
                // connected below tells only of later openings, and the sender would wait for
                // parameters that have been and gone.
                consumer->onReaderStartedSlot(outputParams);
                QObject::connect(pipeline.get(), &VexoStreamer::ContextProducer::videoPacketReadySignal,
                                 consumer.get(),
                                 &VexoStreamer::RtpSenderStreamConsumer::videoPacketReadySlot);
                QObject::connect(pipeline.get(), &VexoStreamer::ContextProducer::outputParamsReadySignal,
                                 consumer.get(), &VexoStreamer::RtpSenderStreamConsumer::onReaderStartedSlot);
                consumer->start(QThread::InheritPriority);
                sdp = consumer->sdp();
                // A sender without SDP is of no use to the client, so this counts as a failure and
                // the catch block below takes the key out of the row.
                if (sdp.trimmed().isEmpty())
                {
                    requestLine(spdlog::level::err, QString("%1. Failed to get sdp content").arg(where));
                    throw 9003;
                }
            }
            catch (...)
            {
                // The new sender goes with this handler: its key leaves the row.
                scratch.dao()->updateByParams("id", {{"rtpSenderConsumerKey", QString()}});
                throw;
            }

            VexoCore::DTO answer = steps.answer(sdp);
            answer.appendParamsFromDTO(sourceFailureMembers());
            // Registered, and noted for the direct connection or the relay
            // peer that asked for it, while the camera is held: the next
            // request finds the sender to end and whom to tell.
            SpSingleton<VexoStreamer::ConsumerManager>::handle()->appendConsumer(consumer);
            // The next request for this camera looks up the requester by this key to tell it that
            // its view was replaced.
            LiveStreamRequesters::record(LiveStreamRequesters::requesterOf(*this), key, sign().toString());
            setResponseOk(answer);
        },
        sourceFailureMembers);
}

// ---- entries ---------------------------------------------------------------------------

void DeviceController::createEntry(const bool& commit)
{
    // Stores a new device row and gives an enabled one its pipeline, either one already running on
    // the same source or a new one. The pipeline exists before the row, so the row can carry its
    // key from the start; if storing fails, the new pipeline is shut down again.
    auto device = model();
    const bool enabled = readBool(device->value("enabled"));
    const QVariant typeId = device->value("rstIdDeviceType");
    const QString source = device->value("source").toString();
    DeviceAnalytics flags = DeviceAnalytics::fromObject(QJsonObject::fromVariantMap(device->dumpFields()));
    const int code = typeCode(typeId);
    if (code < 0)
        throw 9000;

    // Starts with no key. The row gets one only from the search for a shared pipeline or from a
    // pipeline made below; a disabled device is stored without.
    device->setValue("ctxProducerKey", QVariant());
    // The row has no id yet, so no row is left out of the search.
    const QString sharedKey = enabled ? runningSharedKey(source, typeId, code, QVariant()) : QString();
    std::shared_ptr<VexoStreamer::ContextProducer> made;
    // The cap's count and the new pipeline's row are one step for every
    // request: requests sent at once cannot all pass the same count.
    std::unique_lock<std::mutex> capsHeld(capsMutex(CapsCount::Pipelines), std::defer_lock);
    // Rows too: counted and stored as one step, like the pipelines.
    std::unique_lock<std::mutex> rowsHeld(capsMutex(CapsCount::Devices), std::defer_lock);
    // Devices is locked before Pipelines, and both stay locked until the method returns, past the
    // commit. Other code that needs both must take them in the same order, or two requests could
    // wait for each other for ever.
    if (commit)
    {
        rowsHeld.lock();
        refuseBeyondDeviceCaps();
    }
    if (!sharedKey.isEmpty())
        device->setValue("ctxProducerKey", sharedKey);
    else if (enabled && commit)
    {
        // Reached only when no running pipeline can be shared, so a camera that joins an existing
        // one neither waits for this lock nor counts against the pipeline cap.
        capsHeld.lock();
        refuseBeyondPipelineCaps(QVariant(), false);
        // The row may hold a source with a masked password; the pipeline is given the
        // administrator's matching source with the real one.
        made = makePipeline(code, flags, pipelineSource(source, typeId), device->value("monitorN"));
        device->setValue("ctxProducerKey", QString::fromStdString(made->key()));
    }
    // A switch whose stage the camera's pipeline cannot run is stored off.
    {
        const DeviceAnalytics wanted = flags;
        flags = keepRunnable(
            made ? made
                 : (sharedKey.isEmpty() ? nullptr : pipelines()->producerByKey(sharedKey.toStdString())),
            wanted, wanted, nullptr);
        // The new pipeline was started with all wanted switches, so those just refused are
        // switched off in it. A shared pipeline is left alone here, and joinAnalytics switches it
        // once the row is stored.
        if (made && flags != wanted)
            DeviceAnalytics::switchAnalytics(made, wanted, flags);
    }

    try
    {
        // The device and its analytics settings row are stored together.
        if (commit)
            db()->startTransaction();
        // Passed false because the transaction is opened and closed here, around both rows. The
        // settings row comes second, as it needs the id that the insert gives.
        ControllerBase::createEntry(false);
        PluginController(db()).createRecord(device->idValue().toInt());
        // Thrown inside the try on purpose: a failed commit takes the same way out as a failed
        // insert, with rollback and shutdown of the new pipeline.
        if (commit && !db()->commitTransaction())
            throw 3;
    }
    catch (...)
    {
        if (commit)
            db()->rollbackTransaction(VEXO_LOCATION, QString());
        // No stored row names this pipeline, so no later update or removal would ever end it.
        if (made)
            emit pipelines()->shutdownByProducerKeySignal(QString::fromStdString(made->key()));
        throw;
    }
    // Waits for the commit: the shared pipeline belongs to other devices too and must not be
    // switched for a row that is rolled back.
    if (!sharedKey.isEmpty())
        joinAnalytics(sharedKey, device->idValue(), flags);
    if (made)
        giveMotionSettings(made, device->idValue());
    // A row that already names the new camera's id streams it.
    if (commit && (made || !sharedKey.isEmpty()))
        YoutubeSettingsController(db()).followPipeline(made ? QString::fromStdString(made->key())
                                                            : sharedKey);
}

// Works out from the stored row and the request whether the device leaves, joins or stays on a
// pipeline, prepares the new pipeline, stores the row, and only then touches what ran before. A
// failed store therefore leaves the old pipeline and the old view running.
void DeviceController::updateEntry(const bool& commit)
{
    StoredDevice stored;
    if (!loadStored(model()->idValue(), &stored))
        throw 5;
    if (!commit)
    {
        ControllerBase::updateEntry(false);
        return;
    }
    // Fields the request does not name keep their stored value, so a request that holds only a new
    // source changes neither enabled nor the switches.
    QJsonObject values = requestParamValue("values").toObject();
    const QString newSource = values.contains("source") ? values.value("source").toString() : stored.source;
    const bool newEnabled =
        values.contains("enabled") ? readBool(values.value("enabled").toVariant()) : stored.enabled;
    DeviceAnalytics newFlags = DeviceAnalytics::fromObject(values, stored.flags);
    // The switches the request turns on (or keeps on).
    const DeviceAnalytics requestedOn = DeviceAnalytics::fromObject(values);
    const bool sourceChanged = newSource != stored.source;
    // Moving an enabled camera from source A to B makes leaving and joining true and staying
    // false. Switching it off gives leaving alone, switching it on joining alone. Changing the
    // source of a camera that is and stays off gives none of the three, but dropsLiveSender is
    // still true.
    const bool leaving = stored.enabled && (sourceChanged || !newEnabled);
    const bool joining = newEnabled && (sourceChanged || !stored.enabled);
    const bool staying = stored.enabled && newEnabled && !sourceChanged;
    const bool dropsLiveSender = sourceChanged || (stored.enabled && !newEnabled);

    // The device itself is left out, so a count of 0 means that it was the last enabled holder of
    // the pipeline.
    const Holders oldHolders = stored.key.isEmpty() ? Holders() : enabledHolders(stored.key, stored.id);
    // The device leaves a pipeline that no other enabled device holds.
    const bool endsOldPipeline = leaving && !stored.key.isEmpty() && oldHolders.count == 0;
    std::shared_ptr<VexoStreamer::ContextProducer> stayingPipeline;
    if (staying && newFlags != stored.flags)
    {
        stayingPipeline = pipelines()->producerByKey(stored.key.toStdString());
        // Changed switches have to reach a running pipeline, so its absence is an error here. In
        // the branch below the switches equal the stored ones and the pipeline is only asked
        // whether it can run them, so a missing one is let pass.
        if (!stayingPipeline)
            throw 14000;
    }
    else if (staying && requestedOn != DeviceAnalytics())
        stayingPipeline = pipelines()->producerByKey(stored.key.toStdString());
    // A switch turned on that the pipeline cannot run is stored off.
    if (stayingPipeline)
        newFlags = keepRunnable(stayingPipeline, newFlags, requestedOn, &values);

    QString sharedKey;
    std::shared_ptr<VexoStreamer::ContextProducer> made;
    // Held from the cap's count to the stored row, as in createEntry.
    std::unique_lock<std::mutex> capsHeld(capsMutex(CapsCount::Pipelines), std::defer_lock);
    if (joining)
    {
        const int code = typeCode(stored.typeId);
        if (code < 0)
            throw 14002;
        // The device's own row is left out: it still holds the old source and key and must not be
        // found as its own partner.
        sharedKey = runningSharedKey(newSource, stored.typeId, code, stored.id);
        if (sharedKey.isEmpty())
        {
            capsHeld.lock();
            // When the old pipeline ends with this change, its place is counted as free: with a
            // server cap of 10 and 10 running, the count is 9 and the move is allowed. Without
            // this, a full server could not change any camera's source.
            refuseBeyondPipelineCaps(stored.id, endsOldPipeline);
            made = makePipeline(code, newFlags, pipelineSource(newSource, stored.typeId), QVariant());
            values.insert("ctxProducerKey", QString::fromStdString(made->key()));
        }
        else
            values.insert("ctxProducerKey", sharedKey);
        // The device brings its switches to the pipeline it joins: those the
        // pipeline cannot run are stored off.
        const DeviceAnalytics wanted = newFlags;
        newFlags = keepRunnable(made ? made : pipelines()->producerByKey(sharedKey.toStdString()), wanted,
                                wanted, &values);
        // As on create, the new pipeline was started with the wanted switches and drops those
        // refused.
        if (made && newFlags != wanted)
            DeviceAnalytics::switchAnalytics(made, wanted, newFlags);
    }
    // The camera's view ends with the change: the row's sender is read,
    // its key cleared and the sender ended as one step with the camera's
    // live-view requests, so that a view started meanwhile ends too.
    std::optional<CameraViewLock> cameraHeld;
    QString rtpKey = stored.rtpKey;
    if (dropsLiveSender)
    {
        values.insert("rtpSenderConsumerKey", QString());
        cameraHeld.emplace(stored.id.toLongLong());
        // Read again under the lock, since a live view started after loadStored has put a newer
        // key in the row and that sender has to end too.
        rtpKey = currentRtpKey(stored.id);
    }
    // The pipeline key, the switches turned off and the cleared sender key are now in the request,
    // so this has to stay ahead of the update that stores them.
    setRequestParamsValue("values", values);

    try
    {
        ControllerBase::updateEntry(true);
    }
    catch (...)
    {
        // Only the pipeline made for this change is ended; the stored row still names the old one,
        // which has not been touched.
        if (made)
            emit pipelines()->shutdownByProducerKeySignal(QString::fromStdString(made->key()));
        throw;
    }

    if (dropsLiveSender)
    {
        // The sender ends only after its key has left the row, and the camera lock is released
        // right after, so a waiting live-view request finds the row without a key.
        eraseLiveSender(rtpKey);
        cameraHeld.reset();
        // The camera records nothing more under its old source or while off.
        DeviceRecStateController(db()).setRecStateRecorded(stored.id);
    }
    if (endsOldPipeline)
        emit pipelines()->shutdownByProducerKeySignal(stored.key);
    else if (leaving && !stored.key.isEmpty())
    {
        // Goes from the union with this device to the union without it. If the others detect
        // motion and this one motion and faces, only face detection is switched off.
        DeviceAnalytics::switchAnalytics(pipelines()->producerByKey(stored.key.toStdString()),
                                         oldHolders.flags.united(stored.flags), oldHolders.flags);
        // Has to follow the stored row, because the motion settings of the remaining devices are
        // united anew without this one.
        PluginController(db()).applySharedSettings(stored.key);
    }
    // Another device may want the same switch: turning motion off here changes nothing in the
    // pipeline while another enabled holder has it on.
    if (stayingPipeline)
        DeviceAnalytics::switchAnalytics(stayingPipeline, oldHolders.flags.united(stored.flags),
                                         oldHolders.flags.united(newFlags));
    if (!sharedKey.isEmpty())
        joinAnalytics(sharedKey, stored.id, newFlags);
    // A pipeline made here has no settings yet, whereas a shared one gets them through
    // joinAnalytics.
    if (made)
        giveMotionSettings(made, stored.id);
    // The live output of each pipeline the camera left or joined follows
    // it: a streamed camera that leaves takes its stream along, one that
    // joins starts it.
    if (leaving && !stored.key.isEmpty())
        YoutubeSettingsController(db()).followPipeline(stored.key);
    if (joining)
        YoutubeSettingsController(db()).followPipeline(made ? QString::fromStdString(made->key())
                                                            : sharedKey);
}

void DeviceController::removeEntry(const bool& commit)
{
    // The row and its live view go as one step with the camera's live-view
    // requests: a view started meanwhile is read with the row and ended.
    const CameraViewLock cameraHeld(model()->idValue().toLongLong());
    StoredDevice stored;
    if (!loadStored(model()->idValue(), &stored))
        throw 5;
    // Counted before the row goes. The device's own id is left out, so the result is the same as
    // it would be after the removal.
    const Holders holders = stored.key.isEmpty() ? Holders() : enabledHolders(stored.key, stored.id);
    // The device and its analytics settings rows go together, and so do its
    // recording rows (the database deletes them with it).
    if (commit)
        db()->startTransaction();
    qlonglong recordings = 0;
    try
    {
        // Counted first, as these rows are deleted together with the device and the log line below
        // needs their number.
        recordings = countOf("SELECT COUNT(*) FROM archive WHERE rstIDDevice=:id", {{":id", stored.id}});
        PluginController(db()).removeRecord(stored.id.toInt());
        // Passed false because the transaction around both removals belongs to this method.
        ControllerBase::removeEntry(false);
    }
    catch (...)
    {
        if (commit)
            db()->rollbackTransaction(VEXO_LOCATION, QString());
        throw;
    }
    if (commit && !db()->commitTransaction())
        throw 3;
    if (recordings > 0)
        VexoCore::Log::info("main",
                            QString("Camera %1 of user %2 removed with its %3 recording rows; their files "
                                    "stay in the archive folders")
                                .arg(stored.id.toString(), stored.owner.toString())
                                .arg(recordings));

    // The sender and the pipelines are ended only once the removal is stored; after a rollback the
    // camera goes on as before.
    eraseLiveSender(stored.rtpKey);
    if (stored.key.isEmpty())
        return;
    // The last enabled holder is gone, so the pipeline is erased. This also holds for a disabled
    // device whose key no enabled device shares.
    if (holders.count == 0)
        emit pipelines()->eraseByProducerKeySignal(stored.key);
    else if (stored.enabled)
    {
        // Reached when others still hold the pipeline. A disabled device added nothing to their
        // union, so its removal needs no switching.
        DeviceAnalytics::switchAnalytics(pipelines()->producerByKey(stored.key.toStdString()),
                                         holders.flags.united(stored.flags), holders.flags);
        PluginController(db()).applySharedSettings(stored.key);
        // A removed streamed camera takes its stream along.
        YoutubeSettingsController(db()).followPipeline(stored.key);
    }
}

// ---- pipelines -------------------------------------------------------------------------

QString DeviceController::currentRtpKey(const QVariant& id)
{
    // Asks for the one column and not the whole row. A null key, like a missing row, gives an
    // empty text, which eraseLiveSender ignores.
    QSqlQuery query = db()->execSelect("SELECT rtpSenderConsumerKey FROM device WHERE id=:id", {{":id", id}});
    const QString key = query.next() ? query.value(0).toString() : QString();
    query.finish();
    return key;
}

// Copies the row as the database has it now into a plain struct, so that later changes to the
// request's model do not alter what is compared with. On false the struct is left untouched.
bool DeviceController::loadStored(const QVariant& id, StoredDevice* device)
{
    if (!id.isValid() || id.isNull())
        return false;
    DeviceController scratch(db());
    if (!scratch.dao()->getByStrictID(id))
        return false;
    auto row = scratch.model();
    device->id = row->value("id");
    device->owner = row->value("rstIdOwner");
    device->typeId = row->value("rstIdDeviceType");
    device->source = row->value("source").toString();
    device->enabled = readBool(row->value("enabled"));
    device->key = row->value("ctxProducerKey").toString();
    device->rtpKey = row->value("rtpSenderConsumerKey").toString();
    device->flags = DeviceAnalytics::fromObject(QJsonObject::fromVariantMap(row->dumpFields()));
    return true;
}

// Turns a device's type id into the code that the rest goes by: 2 is RTSP, 3 USB, 4 a video file
// and 5 the screen. A missing or unknown type gives -1, which callers test with < 0.
int DeviceController::typeCode(const QVariant& typeId)
{
    if (!typeId.isValid() || typeId.isNull())
        return -1;
    DeviceTypeController types(db());
    if (!types.dao()->getByStrictID(typeId))
        return -1;
    return types.model()->value("code").toInt();
}

DeviceController::Holders DeviceController::enabledHolders(const QString& key, const QVariant& exceptId)
{
    // Counts the other enabled devices on a pipeline and unites their switches. Without an id to
    // leave out, -1 is bound: comparing with NULL is never true in SQL and would drop all rows,
    // while -1 drops none, as rows up to id 1 are left out anyway.
    QSqlQuery rows = db()->execSelect(
        "SELECT isDetectMotion, isDetectObjects, isDetectCarNumber, isRecognizeCarNumber, isDetectFace, "
        "isRecognizeFace FROM device WHERE ctxProducerKey = :key AND id <> :id AND id > 1 AND enabled = "
        ":enabled",
        {{":key", key}, {":id", exceptId.isValid() ? exceptId : QVariant(-1)}, {":enabled", true}});
    Holders holders;
    while (rows.next())
    {
        ++holders.count;
        // One device with motion and another with faces give both switches and a count of 2.
        holders.flags = holders.flags.united(DeviceAnalytics::fromRow(rows));
    }
    return holders;
}

QString DeviceController::runningSharedKey(const QString& source, const QVariant& typeId, int typeCode,
                                           const QVariant& exceptId)
{
    // Video files and screens are read by one pipeline per device.
    if (typeCode != 2 && typeCode != 3)
        return QString();
    // The camera's own rows and the users' copies of it, whose passwords are masked.
    const QString read = pipelineSource(source, typeId);
    // The type has to match as well as the source, and disabled rows are passed over because their
    // keys need not name a running pipeline.
    QSqlQuery rows = db()->execSelect(
        "SELECT ctxProducerKey FROM device WHERE (source = :source OR source = :masked) AND rstIdDeviceType "
        "= :type AND id <> :id AND id > 1 AND enabled = :enabled AND ctxProducerKey IS NOT NULL ORDER BY id",
        {{":source", read},
         {":masked", VexoCore::SecretMask::maskUrlPassword(read)},
         {":type", typeId},
         {":id", exceptId.isValid() ? exceptId : QVariant(-1)},
         {":enabled", true}});
    while (rows.next())
    {
        const QString key = rows.value(0).toString();
        // A row can still carry the key of a pipeline that has gone. Such a key is skipped and the
        // next row tried, so the result names a pipeline in the manager's table or is empty.
        if (!key.isEmpty() && pipelines()->contains(key))
            return key;
    }
    return QString();
}

QString DeviceController::pipelineSource(const QString& source, const QVariant& typeId)
{
    // Finds the readable source behind a masked copy by masking each of the administrator's
    // cameras of that type and comparing the texts. A source without a mask is returned as it is.
    if (!VexoCore::SecretMask::hasMaskedUrlPassword(source))
        return source;
    QSqlQuery rows =
        db()->execSelect("SELECT source FROM device WHERE rstIdOwner = :owner AND rstIdDeviceType "
                         "= :type AND id > 1 ORDER BY id",
                         {{":owner", AdminOwnerId}, {":type", typeId}});
    while (rows.next())
    {
        const QString camera = rows.value(0).toString();
        // The first test skips an administrator's row that itself holds the masked text, which
        // would give the mask back as the answer.
        if (camera != source && VexoCore::SecretMask::maskUrlPassword(camera) == source)
            return camera;
    }
    // No camera of the administrator matches, so the caller gets the masked text unchanged.
    return source;
}

std::shared_ptr<VexoStreamer::ContextProducer> DeviceController::makePipeline(int typeCode,
                                                                              const DeviceAnalytics& flags,
                                                                              const QString& source,
                                                                              const QVariant& monitorN)
{
    QJsonObject config{
        {"deviceTypeCode", typeCode}, {"producersForRun", flags.producersForRun()}, {"source", source}};
    // Update passes no monitor, and the key is then left out of the configuration altogether.
    if (monitorN.isValid())
        config.insert("monitorN", monitorN.toString());
    return makePipeline(config);
}

void DeviceController::refuseBeyondLiveViewCaps(const QVariant& deviceId)
{
    const RequestWorkCaps::Caps caps = RequestWorkCaps::liveViewCaps();
    // Both NULL and empty text mean "no view": start-up resets the column to NULL, while
    // runLiveView and updateEntry write an empty text.
    const QString running =
        QStringLiteral("SELECT COUNT(*) FROM device WHERE id<>:id AND rtpSenderConsumerKey IS NOT NULL AND "
                       "rtpSenderConsumerKey<>''");
    refuseBeyond(caps,
                 countOf(running + " AND rstIdOwner=:owner", {{":id", deviceId}, {":owner", idOwner()}}),
                 countOf(running, {{":id", deviceId}}), QStringLiteral("live view"));
}

std::mutex& DeviceController::capsMutex(CapsCount count)
{
    // Never destroyed: a request may still end while statics go away.
    static auto* mutexes = new std::mutex[3];
    // The enum value is used as the index, so a new CapsCount value needs a larger array. The
    // limits have separate mutexes, and counting live views does not hold up the making of
    // pipelines.
    return mutexes[static_cast<int>(count)];
}

void DeviceController::refuseBeyondDeviceCaps()
{
    const QString rows = QStringLiteral("SELECT COUNT(*) FROM device WHERE id > 1");
    // Counted before the insert, so the new row is not among them.
    refuseBeyond(RequestWorkCaps::deviceCaps(),
                 countOf(rows + " AND rstIdOwner=:owner", {{":owner", idOwner()}}), countOf(rows, {}),
                 QStringLiteral("camera"));
}

void DeviceController::refuseBeyondPipelineCaps(const QVariant& deviceId, bool releasing)
{
    const RequestWorkCaps::Caps caps = RequestWorkCaps::pipelineCaps();
    auto manager = pipelines();
    // Pending pipelines are counted too: one just made is not in the manager's table at once, and
    // requests close together would otherwise pass the same count.
    const int running = manager->keys().size() + manager->pendingCount() - (releasing ? 1 : 0);
    // DISTINCT, because cameras that share a pipeline cost the user one place: three enabled
    // cameras on two pipelines count as 2. The device being changed is left out, as its present
    // pipeline is the one it gives up.
    const qlonglong owned = countOf(
        "SELECT COUNT(DISTINCT ctxProducerKey) FROM device WHERE rstIdOwner=:owner AND enabled=:enabled AND "
        "id<>:id AND ctxProducerKey IS NOT NULL AND ctxProducerKey<>''",
        {{":owner", idOwner()}, {":enabled", true}, {":id", deviceId.isValid() ? deviceId : QVariant(-1)}});
    refuseBeyond(caps, owned, running, QStringLiteral("camera pipeline"));
}

qlonglong DeviceController::countOf(const QString& sql, const QMap<QString, QVariant>& params)
{
    QSqlQuery query = db()->execSelect(sql, params);
    // A query that returns no row counts as 0.
    const qlonglong count = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    return count;
}

void DeviceController::refuseBeyond(const RequestWorkCaps::Caps& caps, qlonglong owned, qlonglong total,
                                    const QString& what)
{
    // The counts leave out the newcomer, hence the strict comparison: with a user cap of 4, a user
    // who holds 3 may add one and a user who holds 4 is refused. Both caps must have room.
    if (total < caps.perServer && owned < caps.perUser)
        return;
    requestLine(spdlog::level::warn,
                QString("A new %1 refused to user '%2': the user's cameras hold %3 (cap %4), "
                        "the server %5 (cap %6)")
                    .arg(what, idOwner().toString())
                    .arg(owned)
                    .arg(caps.perUser)
                    .arg(total)
                    .arg(caps.perServer));
    // Callers hold their caps mutex in a scoped lock, so it is released as this exception passes
    // through them.
    throw int(NotAllowedCode);
}

std::shared_ptr<VexoStreamer::ContextProducer> DeviceController::makePipeline(const QJsonObject& config)
{
    auto manager = pipelines();
    std::shared_ptr<VexoStreamer::ContextProducer> pipeline = manager->createContextProducer(config);
    // Later requests and start-up's later steps find the pipeline (to share
    // it, to switch its analytics, to give it its motion settings) once it is
    // in the manager's table, which its reader thread starting brings about
    // shortly.
    const QString key = QString::fromStdString(pipeline->key());
    QElapsedTimer waited;
    waited.start();
    // Blocks the calling thread in steps of 5 ms until the key shows up, for
    // PipelineRegisterWaitMs at most. After that the pipeline is returned all the same, so callers
    // cannot take its presence in the table for granted.
    while (!manager->contains(key) && waited.elapsed() < PipelineRegisterWaitMs)
        QThread::msleep(5);
    return pipeline;
}

void DeviceController::giveMotionSettings(const std::shared_ptr<VexoStreamer::ContextProducer>& pipeline,
                                          const QVariant& deviceId)
{
    Q_UNUSED(deviceId);
    // The settings are found by the pipeline's key, which is why createEntry and updateEntry call
    // this only after the row with that key is stored.
    PluginController(db()).applySharedSettings(QString::fromStdString(pipeline->key()));
    // The continuous timelapse as the storage settings have it now.
    StorageSettingsController(db()).applyLongTmlpsState(*pipeline->fullTimelapseProducer().operator->());
    // Null when the pipeline has no face recognizer, and then there are no known persons to hand
    // over.
    const auto recognizer = pipeline->faceRecognizerProducer();
    if (recognizer.isNull())
        return;
    const QVector<VexoStreamer::Person> persons =
        ImageController(db()).getFaceDescriptors(QString::fromStdString(pipeline->key()));
    for (const VexoStreamer::Person& person : persons)
        emit recognizer->appendPersonList(person.id, person.name, person.features);
}

void DeviceController::joinAnalytics(const QString& key, const QVariant& deviceId,
                                     const DeviceAnalytics& flags)
{
    // The caller has already stored the device's row, so it must be left out here: otherwise the
    // "before" set would contain its switches and nothing would be turned on. With motion on in
    // the others and faces on in this one, the change is from motion to motion and faces.
    const Holders others = enabledHolders(key, deviceId);
    DeviceAnalytics::switchAnalytics(pipelines()->producerByKey(key.toStdString()), others.flags,
                                     others.flags.united(flags));
    // The joined pipeline detects by its devices' united motion settings.
    PluginController(db()).applySharedSettings(key);
}

void DeviceController::eraseLiveSender(const QString& rtpKey)
{
    if (rtpKey.isEmpty())
        return;
    // Forgets who asked for the view, which is why runLiveView tells that requester before calling
    // this.
    LiveStreamRequesters::forgetKey(rtpKey);
    auto consumers = SpSingleton<VexoStreamer::ConsumerManager>::handle();
    if (!consumers.isNull())
        emit consumers->eraseByKeySignal(rtpKey);
}

void DeviceController::tellViewReplaced(const QString& previousRequester, const QVariant& deviceId) const
{
    // Nothing is sent when nobody is noted for the old view, or when the same requester has simply
    // asked again, as it knows that its view was replaced.
    if (previousRequester.isEmpty() || previousRequester == LiveStreamRequesters::requesterOf(*this))
        return;
    const VexoCore::DTO push{{"FN", controllerName() + "_srLiveViewEnded"},
                             {"deviceID", QJsonValue::fromVariant(deviceId)},
                             {"reason", "replaced"}};
    // A requester is either a relay peer or a direct connection. A relay sign settles it, and the
    // search through the connections below is for the direct kind alone.
    const QString relaySign = LiveStreamRequesters::relaySignOf(previousRequester);
    if (!relaySign.isEmpty())
    {
        // That peer alone, not the user's latest road, and only while its
        // requests still run as this user.
        if (LiveStreamRequesters::actsFor(previousRequester, sign().toString()))
            relay(push, relaySign);
        return;
    }
    const QString connectionKey = LiveStreamRequesters::connectionKeyOf(previousRequester);
    if (connectionKey.isEmpty() || _spVexoServerManager.isNull() ||
        _spVexoServerManager->spVexoTcpServerBase().isNull())
        return;
    // Looks only among this user's connections and sends to the one whose key matches, so the
    // user's other clients are not told that their view ended. If that connection has closed, no
    // message goes out.
    for (const auto& connection : _spVexoServerManager->spVexoTcpServerBase()->vexoConnections(sign()))
        if (!connection.isNull() && connection->connectionKey() == connectionKey)
            connection->sendMessageSlot(VexoCore::DTO::makeShared(push), false);
}

// ---- start-up --------------------------------------------------------------------------

void DeviceController::resetRtpSenderConsumerKeys()
{
    // Live senders exist only inside the running process, so after a restart the stored keys name
    // nothing. Left in place, they would also count against the live-view caps.
    db()->execUpdate("UPDATE device SET rtpSenderConsumerKey=NULL", {});
}

// Builds one query from two halves. RTSP and USB rows are grouped by source and type with their
// switches united; video files and screens give one line per device. A null argument leaves its
// condition out, and the conditions apply to both halves alike.
std::shared_ptr<QSqlQuery> DeviceController::selectSourceGroups(const QVariant& source,
                                                                const QVariant& deviceId,
                                                                const QVariant& enabled)
{
    // PostgreSQL has no max() over booleans.
    const bool postgres = db()->sqlDb().driverName() == QLatin1String("QPSQL");
    const QString any = postgres ? QStringLiteral("bool_or") : QStringLiteral("max");
    QString conditions;
    QMap<QString, QVariant> params;
    if (!source.isNull())
    {
        conditions += "AND device.source=:source ";
        params.insert(":source", source);
    }
    if (!deviceId.isNull())
    {
        conditions += "AND device.id<>:deviceId ";
        params.insert(":deviceId", deviceId);
    }
    if (!enabled.isNull())
    {
        conditions += "AND device.enabled=:enabled ";
        params.insert(":enabled", readBool(enabled));
    }
    // Both column lists grow in step: UNION ALL needs the same number of columns in the same order
    // in both halves, so a column added to one has to be added to the other.
    QStringList united{"SELECT    device.source, device.rstIdDeviceType", ", deviceType.code"};
    QStringList own = united;
    for (const QString& field : QStringList{"enabled"} + DeviceAnalytics::flagNames())
    {
        // On databases other than PostgreSQL this yields ", max(device.isDetectFace) as
        // isDetectFace", which is 1 as soon as one row of the group has the switch on.
        united << QString(", %1(device.%2) as %2").arg(any, field);
        own << QString(", device.%1 as %1").arg(field);
    }
    // A null id marks a group of rows. initContextProducers tells by it whether to write the key
    // by source or by id.
    united << ", NULL as id";
    own << ", device.id as id";
    const QString from = "FROM device\nINNER JOIN deviceType on device.rstIdDeviceType = deviceType.id";
    const QString sql =
        united.join('\n') + '\n' + from +
        "\nWHERE (deviceType.code = 2 /*rtsp*/ OR deviceType.code = 3 /*usb*/)\nAND device.id > 1 " +
        conditions + "\nGROUP BY device.source, device.rstIdDeviceType, deviceType.code\nUNION ALL\n" +
        own.join('\n') + '\n' + from +
        "\nWHERE (deviceType.code = 4 /*videofile*/\nOR  deviceType.code = 5 /*screen*/)\n"
        "AND device.id > 1\n" +
        conditions;
    auto query = std::make_shared<QSqlQuery>(db()->sqlDb());
    db()->execSelect(query.get(), sql, params);
    return query;
}

// Makes a pipeline for each group of enabled devices and writes its key into the rows, replacing
// keys that date from the last run. All groups are collected before the first pipeline is made, so
// that masked copies can still add their switches.
void DeviceController::initContextProducers()
{
    std::shared_ptr<QSqlQuery> groups = selectSourceGroups(QVariant(), QVariant(), true);
    struct Group
    {
        int code;
        QString source;
        QVariant typeId;
        QVariant id;
        DeviceAnalytics flags;
    };
    QList<Group> found;
    while (groups->next())
    {
        Group group{groups->value("code").toInt(),
                    pipelineSource(groups->value("source").toString(), groups->value("rstIdDeviceType")),
                    groups->value("rstIdDeviceType"), groups->value("id"), DeviceAnalytics::fromRow(*groups)};
        // Users' copies of a camera (their passwords masked) join its group.
        auto same = std::find_if(found.begin(), found.end(),
                                 [&group](const Group& g) {
                                     // Lines with an id are files or screens and never merge, even
                                     // with the same source. The source compared is the one
                                     // pipelineSource resolved, which is how a masked copy meets
                                     // its original.
                                     return g.id.isNull() && group.id.isNull() && g.source == group.source &&
                                            g.typeId == group.typeId;
                                 });
        if (same == found.end())
            found << group;
        else
            same->flags = same->flags.united(group.flags);
    }
    for (const Group& group : found)
    {
        QJsonObject config{{"deviceTypeCode", group.code},
                           {"producersForRun", group.flags.producersForRun()},
                           {"source", group.source}};
        const QString key = QString::fromStdString(makePipeline(config)->key());
        // Both forms of the source are matched, so the users' masked copies get the key as well.
        // There is no condition on enabled: disabled rows of the same source receive the key too,
        // and enabledHolders does not count them.
        if (group.id.isNull())
            db()->execUpdate("UPDATE device SET ctxProducerKey=:ctxProducerKey\nWHERE \t"
                             "rstIdDeviceType=:rstIdDeviceType\nAND (source=:source OR source=:masked)",
                             {{":ctxProducerKey", key},
                              {":rstIdDeviceType", group.typeId},
                              {":source", group.source},
                              {":masked", VexoCore::SecretMask::maskUrlPassword(group.source)}});
        else
            // A video file or screen: its own row only, so that devices of one
            // file each keep the key of their own pipeline.
            db()->execUpdate("UPDATE device SET ctxProducerKey=:ctxProducerKey WHERE id=:id",
                             {{":ctxProducerKey", key}, {":id", group.id}});
    }
}
} // namespace ServerController
