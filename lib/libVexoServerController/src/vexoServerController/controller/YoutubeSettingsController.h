#pragma once
// YouTube settings ("youtubeSettings"): one row per owner. "trInfo" answers
// the requester's row; "trUpdate" stores it and, when one of the live-stream
// columns ("rstIDStreamDevice", "isStreamDeviceOnYoutube", "serverURL",
// "streamKey") changes, first stops the live producer of the camera stored
// before and then starts the one of the camera now chosen (when switched on,
// enabled and running). The camera and the server URL are checked before any
// stop is sent. A pipeline shared by cameras of several owners has one live
// output: while another owner's settings stream one of its cameras, a stop
// hands the output back to that owner's stream, and a start of a stream to
// another place is refused (4000). At start-up every user gets a default row.
// The streams the rows ask for start at start-up (startStoredStreams), and a
// pipeline's live output follows its cameras whenever one joins or leaves
// it (followPipeline); "trInfo" tells beside the row what the chosen
// camera's live output does ("liveStatus"), as the output itself tells it.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch. Start-up builds
// one on the main thread's "MASTER" connection.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

#include <QString>

namespace ServerController
{
class YoutubeSettingsController : public ControllerBase,
                                  public ActionHandlerTrInfoControllerHelper,
                                  public ActionHandlerTrUpdateControllerHelper
{
public:
    // The device row that stands for "no camera".
    static constexpr int NoCameraId = 1;

    explicit YoutubeSettingsController(VexoCore::DBSimple* db);
    ~YoutubeSettingsController() override = default;

    void handleTrInfo() override;
    void handleTrUpdate() override;
    // The live producers are switched before the row is written; a failed
    // switch leaves the row as it was.
    void updateEntry(const bool& commit) override;
    void switchYoutubeStream(const YoutubeSettingsController& stored);

    // ---- start-up (main thread, "MASTER" connection); throw std::runtime_error
    void createDefaultSettingsForAllUser();
    void createDefaultSettingsForUser(const QVariant& idOwner);
    // Starts the live stream of every row switched on whose camera is
    // enabled and runs, on every pipeline or only on the one of pipelineKey:
    // at start-up, and when a camera's pipeline is made anew. A shared
    // pipeline streams for the row stored first, as a request leaves it.
    void startStoredStreams(const QString& pipelineKey = QString());
    // After a camera joined or left the pipeline (switched on or off, its
    // source changed, removed): the pipeline's live output carries the
    // stream of the first row switched on whose camera is enabled on it, or
    // none. A stream it already carries goes on.
    void followPipeline(const QString& pipelineKey);

    // Whether a "serverURL" a client sends may be stored: the empty text
    // (none) or what the live producer accepts as its server URL.
    static bool isValidServerUrl(const QJsonValue& value);

    class Factory : public ControllerFactoryOf<YoutubeSettingsController>
    {
    };

private:
    // Sends stop or start to the live producer of the device's pipeline,
    // when it has one.
    void signalLiveProducer(const QString& pipelineKey, const SpDto& start) const;
    // The start of another owner's live stream of a camera on the pipeline;
    // null when no other owner streams one.
    SpDto otherOwnersStream(const QString& pipelineKey);
    // The stream the rows ask of the pipeline (the row stored first), or
    // null.
    SpDto storedStream(const QString& pipelineKey);
    // What the live output of the loaded row's camera does (the live
    // producer's status), or why no stream runs.
    QJsonObject liveStatus();
};
} // namespace ServerController
