/*
 * Runs a detection network on camera images and splits the results two ways: a list of reported
 * objects, and cut-outs of persons and cars for later stages. The network comes from readModel or
 * from setNnet, and both store it under m_netMutex, while onCvMatReady fetches it anew for each
 * image. A swap therefore takes effect with the next image.
 */
#include "vexoRestreamer/producers/ObjectsDetectorProducer.h"

#include "analytics/ModelStore.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <iostream>
#include <memory>

namespace VexoStreamer
{
QString ObjectsDetectorProducer::prototxtPath()
{
    return modelFolder() + "/MobileNetSSD/MobileNetSSD_deploy.prototxt";
}

QString ObjectsDetectorProducer::caffemodelPath()
{
    return modelFolder() + "/MobileNetSSD/MobileNetSSD_deploy.caffemodel";
}

ObjectsDetectorProducer::ObjectsDetectorProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QString(), ImageAgeRule::Drop)
{
    // Stops at the first missing file, so the reason names one path.
    for (const QString& path : {prototxtPath(), caffemodelPath()})
    {
        if (!modelFileReadable(path))
        {
            disable(QString("not found %1").arg(path));
            break;
        }
    }
}

QString ObjectsDetectorProducer::readModel()
{
    // One network per process, shared by the object stages of all pipelines.
    SpNnet net =
        ModelStore::instance().objectNet(prototxtPath(), caffemodelPath(), cv::dnn::DNN_TARGET_OPENCL);
    // Both cases count as failure: no network object at all, and one without layers.
    if (net.isNull() || net->empty())
    {
        std::cerr << "Can't load network by using the following files: " << std::endl;
        std::cerr << "prototxt:   " << prototxtPath().toStdString() << std::endl;
        std::cerr << "caffemodel: " << caffemodelPath().toStdString() << std::endl;
        return QStringLiteral("the object-detection network is empty");
    }
    std::lock_guard<std::mutex> lock(m_netMutex);
    m_nnet = net;
    return QString();
}

ObjectsDetectorProducer::~ObjectsDetectorProducer()
{
    // Ends the thread while the network and its mutex still exist, since onCvMatReady uses them.
    quitAndWait();
}

SpNnet ObjectsDetectorProducer::nnet() const
{
    std::lock_guard<std::mutex> lock(m_netMutex);
    return m_nnet;
}

void ObjectsDetectorProducer::setNnet(SpNnet nnet)
{
    {
        // The inner scope frees the mutex before the stage is switched, so the lock is not held
        // during calls into the base class.
        std::lock_guard<std::mutex> lock(m_netMutex);
        m_nnet = nnet;
    }
    // A null or empty network is stored too, but disables the stage; a later call with a usable
    // one enables the model again.
    if (nnet.isNull() || nnet.data()->empty())
        disable(QStringLiteral("the object-detection network is empty"));
    else
        enableModel();
}

void ObjectsDetectorProducer::onCvMatReady(VexoCore::TimedSharedPointer<const cv::Mat> cvMat)
{
    try
    {
        if (!admitImage(cvMat))
            return;
        QJsonArray results;
        // nnet() returns a shared pointer of its own, so the network stays alive during detection
        // even if setNnet replaces it meanwhile.
        m_utils.detectObjects(*cvMat, nnet(), results);
        if (results.isEmpty())
            return;

        QJsonArray objects;
        for (const QJsonValue& value : results)
        {
            const QJsonObject result = value.toObject();
            const QString name = result.value("objectName").toString();
            // The reported classes do not affect the cut-outs. With two persons and a car found
            // and only "car" reported, the list has one entry, yet two person cut-outs and one car
            // cut-out are considered.
            if (VexoOpenCvUtils::reportedClasses().contains(name))
                objects.append(result);
            const bool person = name == QLatin1String("person");
            if (!person && name != QLatin1String("car"))
                continue;
            // A box that lies outside the image gives no cut-out; the other
            // results of the image go on.
            const cv::Rect rect =
                VexoOpenCvUtils::cutOutRect(result.value("coord").toObject(), cvMat->cols, cvMat->rows);
            if (rect.empty())
                continue;
            // The cut-out shares the camera image's pixels; OpenCV's reference count keeps them
            // alive while a receiver holds it.
            const VexoCore::TimedSharedPointer<const cv::Mat> cutOut(
                std::make_shared<const cv::Mat>((*cvMat)(rect)));
            if (person)
                emit personDetectedSignal(cutOut);
            else
                emit carDetectedSignal(cutOut);
        }
        // Sent once per image, after its cut-outs. The list can be empty when objects were found
        // but none is of a reported class.
        emit objectDetectedSignal(VexoCore::DTO::makeShared(
            VexoCore::DTO{{"ctxProducerKey", m_ctxProducerKey}, {"objects", objects}}));
    }
    VEXO_CATCH_ALL(logName())
}
} // namespace VexoStreamer
