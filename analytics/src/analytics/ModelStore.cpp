/*
 * Hands out shared models and remembers them by weak reference under a key built from the file's
 * identity. A request computes the key, takes the store's lock, returns the held model if it is
 * still alive, and otherwise loads and records it before unlocking. Object networks differ:
 * callers get a handle on the first copy of a pool, and the pool can be found again from that
 * network's address under a second lock.
 */
#include "analytics/ModelStore.h"

#include "analytics/FaceDescriptorNet.h"
#include "analytics/licplate/PlateTextReading.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>
#include <unordered_map>

namespace VexoStreamer
{
ModelStore& ModelStore::instance()
{
    static ModelStore store;
    return store;
}

// An empty key means that the file does not exist. The newlines keep the three parts apart, and a
// change of size or time gives a new key, so the old model is no longer found.
QString ModelStore::fileKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    return QString("%1\n%2\n%3").arg(canonical).arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

// The caller must hold m_mutex. The count goes by path alone, so it continues when the file is
// replaced.
void ModelStore::counted(const QString& path)
{
    ++m_loads[QFileInfo(path).canonicalFilePath()];
}

int ModelStore::loadCount(const QString& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loads.value(QFileInfo(path).canonicalFilePath(), 0);
}

namespace
{
bool readBytes(const QString& path, std::vector<uchar>& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    bytes.assign(all.begin(), all.end());
    return true;
}

// A handle on the pool's first copy that keeps the pool alive.
SpNnet handleOf(const std::shared_ptr<ObjectNetPool>& pool)
{
    // The deleter frees nothing because the pool owns the network. Its captured pointer is what
    // keeps the pool alive until the last copy of the handle is gone.
    return SpNnet(pool->first(), [pool](cv::dnn::Net*) {});
}
} // namespace

SpNnet ModelStore::objectNet(const QString& prototxt, const QString& caffemodel, int target)
{
    const QString prototxtKey = fileKey(prototxt);
    const QString caffemodelKey = fileKey(caffemodel);
    if (prototxtKey.isEmpty() || caffemodelKey.isEmpty())
        return SpNnet(new cv::dnn::Net());
    // The target is part of the key because a pool prepares its copies for one target; the same
    // files with another target get a pool of their own.
    const QString key = prototxtKey + "\n" + caffemodelKey + "\n" + QString::number(target);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const std::shared_ptr<ObjectNetPool> held = m_objectNets.value(key).lock())
        return handleOf(held);
    // The pool reads the files for each copy it builds and keeps no bytes;
    // files replaced since the first read give no more copies.
    const ObjectNetPool::Source source = [prototxt, caffemodel, prototxtKey, caffemodelKey]()
    {
        std::vector<uchar> prototxtBytes, caffemodelBytes;
        // The keys are compared before and after reading: a file replaced in between could
        // otherwise pair a description with weights of another version. An empty network tells the
        // pool that no copy could be made.
        if (fileKey(prototxt) != prototxtKey || fileKey(caffemodel) != caffemodelKey ||
            !readBytes(prototxt, prototxtBytes) || !readBytes(caffemodel, caffemodelBytes) ||
            fileKey(prototxt) != prototxtKey || fileKey(caffemodel) != caffemodelKey)
            return cv::dnn::Net();
        return cv::dnn::readNetFromCaffe(
            reinterpret_cast<const char*>(prototxtBytes.data()), prototxtBytes.size(),
            reinterpret_cast<const char*>(caffemodelBytes.data()), caffemodelBytes.size());
    };
    // The copies after the first: the description alone, given the first
    // copy's weights by the pool.
    const ObjectNetPool::Source layout = [prototxt, caffemodel, prototxtKey, caffemodelKey]()
    {
        std::vector<uchar> prototxtBytes;
        if (fileKey(prototxt) != prototxtKey || fileKey(caffemodel) != caffemodelKey ||
            !readBytes(prototxt, prototxtBytes) || fileKey(prototxt) != prototxtKey ||
            fileKey(caffemodel) != caffemodelKey)
            return cv::dnn::Net();
        return cv::dnn::readNetFromCaffe(reinterpret_cast<const char*>(prototxtBytes.data()),
                                         prototxtBytes.size());
    };
    // Counted before the load, so an attempt that fails is counted too.
    counted(prototxt);
    counted(caffemodel);
    std::shared_ptr<ObjectNetPool> pool;
    try
    {
        // Built while m_mutex is held, so a second request for the same files waits and then finds
        // this pool. The constructor reads the first copy at once and throws cv::Exception when it
        // is empty; the pool keeps both sources for later copies.
        pool = std::make_shared<ObjectNetPool>(source, target, ObjectNetPool::storeCap(), layout);
    }
    catch (const cv::Exception&)
    {
        pool.reset();
    }
    if (!pool || pool->first()->empty())
        return SpNnet(new cv::dnn::Net());
    // Expired entries are removed only here, when a new pool is recorded, which keeps the maps
    // from growing with each replaced file.
    for (auto it = m_objectNets.begin(); it != m_objectNets.end();)
        it = it.value().expired() ? m_objectNets.erase(it) : std::next(it);
    m_objectNets.insert(key, pool);
    // Taken after m_mutex; code that needs both locks must keep this order, or two threads could
    // block each other.
    std::lock_guard<std::mutex> poolsLock(m_poolsMutex);
    for (auto it = m_objectNetPools.begin(); it != m_objectNetPools.end();)
        it = it->second.expired() ? m_objectNetPools.erase(it) : std::next(it);
    m_objectNetPools[pool->first()] = pool;
    return handleOf(pool);
}

// Takes only m_poolsMutex, so a lookup does not wait while another thread loads a model. The
// result is also null once the pool has expired.
std::shared_ptr<ObjectNetPool> ModelStore::objectNetPool(const cv::dnn::Net* net) const
{
    std::lock_guard<std::mutex> lock(m_poolsMutex);
    const auto it = m_objectNetPools.find(net);
    return it == m_objectNetPools.end() ? nullptr : it->second.lock();
}

std::shared_ptr<const LandmarkModel> ModelStore::landmarkModel(const QString& path)
{
    const QString key = fileKey(path);
    if (key.isEmpty())
        throw std::runtime_error("cannot open " + path.toStdString());
    // Held through the read. If the read throws, nothing is recorded and the next request tries
    // again.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto held = m_landmarkModels.value(key).lock())
        return held;
    counted(path);
    auto shared = std::make_shared<const LandmarkModel>(LandmarkModel::read(path.toStdString()));
    m_landmarkModels.insert(key, shared);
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
    // The constructor reads the whole model under the lock; later callers share this object and
    // its run lock.
    auto shared = std::make_shared<FaceDescriptorNet>(path);
    m_descriptorNets.insert(key, shared);
    return shared;
}

PlateGraph ModelStore::plateGraph(const std::string& dir)
{
    // An empty dir means graph.pb in the working directory; "models" gives "models/graph.pb".
    const QString path = QString::fromStdString(dir.empty() ? std::string("graph.pb") : dir + "/graph.pb");
    const QString key = fileKey(path);
    PlateGraph graph;
    if (key.isEmpty())
        return graph;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto held = m_plateGraphs.value(key).lock())
    {
        // Only the network is shared; the PlateGraph around it belongs to the caller.
        graph.m_network = std::move(held);
        return graph;
    }
    counted(path);
    // Only a successful import is recorded, so a failed one is tried again on the next request.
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
    // Guards the map during the lookup only. The caller must lock the returned mutex itself for
    // the whole run.
    std::lock_guard<std::mutex> lock(mapMutex);
    std::unique_ptr<std::mutex>& entry = locks[net];
    if (!entry)
        entry = std::make_unique<std::mutex>();
    return *entry;
}
} // namespace VexoStreamer
