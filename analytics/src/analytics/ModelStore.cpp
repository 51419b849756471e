#include "analytics/ModelStore.h"

#include "analytics/FaceDescriptorNet.h"
#include "analytics/licplate/PlateTextReading.h"

#include <QDateTime>
#include <QFileInfo>
#include <dlib/image_processing/shape_predictor.h>
#include <stdexcept>
#include <unordered_map>

namespace VexoStreamer
{
ModelStore& ModelStore::instance()
{
    static ModelStore store;
    return store;
}

QString ModelStore::fileKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    return QString("%1\n%2\n%3").arg(canonical).arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

void ModelStore::counted(const QString& path)
{
    ++m_loads[QFileInfo(path).canonicalFilePath()];
}

int ModelStore::loadCount(const QString& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loads.value(QFileInfo(path).canonicalFilePath(), 0);
}

SpNnet ModelStore::objectNet(const QString& prototxt, const QString& caffemodel, int target)
{
    const QString prototxtKey = fileKey(prototxt);
    const QString caffemodelKey = fileKey(caffemodel);
    if (prototxtKey.isEmpty() || caffemodelKey.isEmpty())
        return SpNnet(new cv::dnn::Net());
    const QString key = prototxtKey + "\n" + caffemodelKey + "\n" + QString::number(target);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const QSharedPointer<cv::dnn::Net> held = m_objectNets.value(key).toStrongRef())
        return SpNnet(held);
    cv::dnn::Net net;
    try
    {
        net = cv::dnn::readNetFromCaffe(prototxt.toStdString(), caffemodel.toStdString());
    }
    catch (const cv::Exception&)
    {
        net = cv::dnn::Net();
    }
    counted(caffemodel);
    if (net.empty())
        return SpNnet(new cv::dnn::Net());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(target);
    const SpNnet shared(new cv::dnn::Net(net));
    m_objectNets.insert(key, shared.toWeakRef());
    return shared;
}

std::shared_ptr<const dlib::shape_predictor> ModelStore::shapePredictor(const QString& path)
{
    const QString key = fileKey(path);
    if (key.isEmpty())
        throw std::runtime_error("cannot open " + path.toStdString());
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto held = m_shapePredictors.value(key).lock())
        return held;
    auto loaded = std::make_shared<dlib::shape_predictor>();
    counted(path);
    dlib::deserialize(path.toStdString()) >> *loaded;
    std::shared_ptr<const dlib::shape_predictor> shared = std::move(loaded);
    m_shapePredictors.insert(key, shared);
    return shared;
}

std::shared_ptr<FaceDescriptorNet> ModelStore::faceDescriptorNet(const QString& path)
{
    const QString key = fileKey(path);
    if (key.isEmpty())
        throw std::runtime_error("cannot open " + path.toStdString());
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto held = m_descriptorNets.value(key).lock())
        return held;
    counted(path);
    auto shared = std::make_shared<FaceDescriptorNet>(path);
    m_descriptorNets.insert(key, shared);
    return shared;
}

PlateGraph ModelStore::plateGraph(const std::string& dir)
{
    const QString path = QString::fromStdString(dir.empty() ? std::string("graph.pb") : dir + "/graph.pb");
    const QString key = fileKey(path);
    PlateGraph graph;
    if (key.isEmpty())
        return graph;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto held = m_plateGraphs.value(key).lock())
    {
        graph.m_network = std::move(held);
        return graph;
    }
    counted(path);
    if (importPlateGraph(graph, dir))
        m_plateGraphs.insert(key, graph.m_network);
    return graph;
}

std::mutex& ModelStore::objectNetLock(const cv::dnn::Net* net)
{
    // One lock per network object, kept for the life of the process (a few
    // bytes each; an address used again finds its old lock, which is free).
    static std::mutex mapMutex;
    static std::unordered_map<const cv::dnn::Net*, std::unique_ptr<std::mutex>> locks;
    std::lock_guard<std::mutex> lock(mapMutex);
    std::unique_ptr<std::mutex>& entry = locks[net];
    if (!entry)
        entry = std::make_unique<std::mutex>();
    return *entry;
}
} // namespace VexoStreamer
