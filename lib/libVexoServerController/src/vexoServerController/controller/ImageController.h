#pragma once
// Known persons ("image"): rows of "images" with a name, the uploaded photo
// and the face descriptor computed from it ("features", text). The requester
// sees and changes only its own rows. A new person reaches the face
// recognizers of the pipelines of all its owner's enabled cameras once the
// row is stored; a removed one leaves them once the row is deleted. A photo
// must show a face. Start-up loads every enabled camera's pipeline with its
// owner's persons.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch. Start-up and
// the device controller make short-lived ones on their own connection.
#include "analytics/Person.h"
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrCreateControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrRemoveControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

#include <QVector>
#include <memory>
#include <vector>

namespace VexoStreamer
{
class ContextProducer;
}

namespace ServerController
{
class ImageController : public ControllerBase,
                        public ActionHandlerTrGetListControllerHelper,
                        public ActionHandlerTrCreateControllerHelper,
                        public ActionHandlerTrUpdateControllerHelper,
                        public ActionHandlerTrInfoControllerHelper,
                        public ActionHandlerTrRemoveControllerHelper
{
public:
    // The longest side, in pixels, at which an uploaded photo is searched.
    static constexpr int DetectSide = 2048;

    explicit ImageController(VexoCore::DBSimple* db);
    ~ImageController() override = default;

    // Lists only the requester's own rows.
    void handleTrGetList() override;
    // values {"base64", "name", "device_id"}: the requester's camera whose
    // pipeline finds the face (5 when it is not the requester's, 14000
    // without a running pipeline); a photo without a face, or no photo or
    // name, is refused with 4000. So is, before anything is decoded, a photo
    // that is no PNG, JPEG or BMP, or whose file or declared dimensions
    // exceed RequestLimits. One answer "saCreate".
    void handleTrCreate() override;
    // values {"id", "device_id"}: the requester's own row (5 otherwise); the
    // row is deleted, then its person leaves the owner's running pipelines
    // (the camera named needs no running pipeline).
    void handleTrRemove() override;

    // ---- start-up (main thread, "MASTER" connection)
    // Every person into the face recognizer of each enabled camera of its
    // owner, in the order the persons were made (by id); a camera without a
    // running pipeline is skipped. Throws std::runtime_error when the query
    // fails.
    void getPersonList();
    // The persons of the owners of the cameras that hold this pipeline key,
    // in the order they were made (by id).
    QVector<VexoStreamer::Person> getFaceDescriptors(const QString& ctxProducerKey);

    // The "features" text: each value as "%f", joined by single spaces.
    static QString featuresText(const QVector<float>& features);
    // Split at every space (empty parts kept); a part that is not a number
    // reads as 0.
    static QVector<float> featuresFromText(const QString& text);

    class Factory : public ControllerFactoryOf<ImageController>
    {
    };

private:
    // The running pipeline of the requester's camera named by values."device_id".
    std::shared_ptr<VexoStreamer::ContextProducer> requestPipeline();
    // The distinct running pipelines of the owner's enabled cameras.
    std::vector<std::shared_ptr<VexoStreamer::ContextProducer>> ownerPipelines(const QVariant& owner);
    // The descriptor text of the first face of the uploaded photo; 4000
    // when the request has no photo or name, the photo no face, or the
    // requester's or the server's photo slots are taken. A photo larger than
    // DetectSide pixels a side is searched scaled down to it: the face
    // search doubles the picture, and a full-size photo cost 0.8 GB.
    QString uploadedFeatures(const std::shared_ptr<VexoStreamer::ContextProducer>& pipeline);
    QVector<VexoStreamer::Person> persons(const QString& sql, const QMap<QString, QVariant>& params,
                                          QStringList* keys);
};
} // namespace ServerController
