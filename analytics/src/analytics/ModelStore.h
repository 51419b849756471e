#pragma once
// The analytics models of the process: each model file is read once while
// any stage holds it, and every stage of every pipeline that asks for the
// same file gets the same loaded model, to use read-only. A model nobody
// holds any more is freed; the next request reads the file again. A file is
// known by its canonical path, size and modification time, so a replaced
// file is read anew.
// Runs: of the landmark model only a check of the file is kept
// (LandmarkModel); the descriptor network and the plate graph serialise
// their runs themselves; an object network is a pool of copies, one per
// concurrent run (objectNetPool): the first read from the files, the others
// from the description file with the first one's weights (no bytes kept),
// and a network made elsewhere is run under objectNetLock.
// The store holds weak references only: what it hands out lives while a
// caller holds it. Thread: any (the store's own lock; a file is read under
// it, so two first requests read it once). Owned by the process (a
// function-local static).
#include "analytics/LandmarkModel.h"
#include "analytics/ObjectNetPool.h"
#include "analytics/SpNnet.h"
#include "analytics/licplate/PlateGraph.h"

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace VexoStreamer
{
class FaceDescriptorNet;

class ModelStore
{
public:
    static ModelStore& instance();

    // The object network of the two Caffe files, set to run on OpenCV's own
    // backend for the given target: the first copy of its pool, which lives
    // while any handle does (at most ObjectNetPool::storeCap copies).
    // An empty network (not kept) when the files cannot be read.
    SpNnet objectNet(const QString& prototxt, const QString& caffemodel, int target);
    // The pool of a network objectNet handed out; null for any other.
    std::shared_ptr<ObjectNetPool> objectNetPool(const cv::dnn::Net* net) const;
    // The face landmark model file, read through and checked; throws when
    // the file cannot be read.
    std::shared_ptr<const LandmarkModel> landmarkModel(const QString& path);
    // The face descriptor network; throws when the file cannot be read.
    std::shared_ptr<FaceDescriptorNet> faceDescriptorNet(const QString& path);
    // The plate graph dir + "/graph.pb"; an empty graph (not kept) when it
    // cannot be imported.
    PlateGraph plateGraph(const std::string& dir);

    // The lock under which an object network that is not the store's runs
    // (setInput and forward share the network's state).
    static std::mutex& objectNetLock(const cv::dnn::Net* net);

    // How many times the store loaded a model from the file so far (a
    // further copy of an object network, which reads its files again, is
    // not counted).
    int loadCount(const QString& path) const;

private:
    ModelStore() = default;
    static QString fileKey(const QString& path);
    void counted(const QString& path);

    mutable std::mutex m_mutex;
    QHash<QString, std::weak_ptr<ObjectNetPool>> m_objectNets;
    // Looked up on every detection: a lock of its own, never held while a
    // file is read (taken after m_mutex when both are).
    mutable std::mutex m_poolsMutex;
    std::unordered_map<const cv::dnn::Net*, std::weak_ptr<ObjectNetPool>> m_objectNetPools;
    QHash<QString, std::weak_ptr<const LandmarkModel>> m_landmarkModels;
    QHash<QString, std::weak_ptr<FaceDescriptorNet>> m_descriptorNets;
    QHash<QString, std::weak_ptr<PlateGraph::Network>> m_plateGraphs;
    QHash<QString, int> m_loads;
};
} // namespace VexoStreamer
