#pragma once
// Copies of one object network. A run borrows an idle copy; when every copy
// is busy it builds one more, up to the cap, and past the cap waits until a
// copy comes back. A copy serves one run at a time (setInput, forward and
// the reading of its output share the copy's state), so runs on different
// copies need no common lock; used by one thread at a time, the pool keeps
// a single copy. Copies are kept until the pool goes.
//
// The first copy is read from the network's files by the pool's source.
// When the pool has a layout source (the network's description without its
// weights) and every layer of the first copy that holds weights is a
// convolution, the further copies are built from the layout and take the
// first copy's weights: each costs only its own layer buffers (about 14 MiB
// on the object network, whose weights take about 23 MiB), so a few runs
// at once keep the cores busy within the memory of two full copies. (A
// convolution reads its weights only when it prepares its first run and
// never writes them; layers that derive values from their weights when they
// are made, such as batch norms, make the copies read their own.) Without
// that, each copy is read whole. When a source can no longer give the
// network (its files were replaced or removed), the pool builds no more
// copies: its cap becomes the copies it has.
// Thread: any (the pool's own lock; a copy is built outside it). Owned by
// shared pointers: the model store's network handles and the callers of
// ModelStore::objectNetPool. A pool outlives its leases.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/dnn/dnn.hpp>
#include <string>
#include <utility>
#include <vector>

namespace VexoStreamer
{
class ObjectNetPool
{
public:
    // A copy on loan to the calling thread, given back when the lease goes.
    class Lease
    {
    public:
        Lease(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        cv::dnn::Net& net() const { return *m_net; }

    private:
        friend class ObjectNetPool;
        Lease(ObjectNetPool* pool, cv::dnn::Net* net) : m_pool(pool), m_net(net) {}
        ObjectNetPool* m_pool;
        cv::dnn::Net* m_net;
    };

    // A new network, read from its files; empty (or cv::Exception) when they
    // do not hold the pool's network any more. Called outside the pool's lock.
    using Source = std::function<cv::dnn::Net()>;

    // Builds the first copy, set to run on OpenCV's own backend for the
    // target; throws cv::Exception when the source gives no network. The
    // layout source, when given, gives the network without its weights.
    ObjectNetPool(Source source, int target, int cap, Source layout = Source());
    ~ObjectNetPool();
    ObjectNetPool(const ObjectNetPool&) = delete;
    ObjectNetPool& operator=(const ObjectNetPool&) = delete;

    // The first copy: the network the stages hold. It is lent like the rest.
    cv::dnn::Net* first() const { return m_first; }
    // An idle copy, a new one below the cap, or else the next one given back
    // (also when a new copy cannot be built).
    Lease borrow();

    int cap() const;
    // Copies built so far (idle or lent).
    int copies() const;
    // Whether the copies after the first share its weights.
    bool sharesWeights() const { return !m_weights.empty(); }
    // Runs waiting for a copy to come back.
    int waiting() const;
    // Copies alive in all pools of the process.
    static int liveCopies();
    // The cores of the machine, at least 1.
    static int coreCap();
    // The cap of the model store's pools: three copies, fewer on fewer
    // cores. OpenCV spreads the loops of one layer at a time over the cores,
    // process-wide: a run that starts a layer while another run's layer is
    // spread runs it on its own thread, so runs at once add cores, each
    // about a third of what one spread run gets done. Each copy holds about
    // 13 MiB of layer buffers for its picture (a batch holds as much per
    // picture), so three copies sharing their weights hold less memory than
    // two read whole and a fourth would hold more; on 8 cores 8 stages then
    // take about 1.6 times as long as on a network each (4 copies: 1.45 at
    // 1.08 of the memory; 6: 1.1 at 1.45).
    static int storeCap();

private:
    std::unique_ptr<cv::dnn::Net> build() const;
    void prepare(cv::dnn::Net& net) const;
    // The weights of each layer of a network whose layers with weights are
    // all convolutions, by layer name in the network's order; else none.
    static std::vector<std::pair<std::string, std::vector<cv::Mat>>> shareableWeights(cv::dnn::Net& net);
    void giveBack(cv::dnn::Net* net);

    const Source m_source;
    const Source m_layout;
    const int m_target;
    // The first copy's weights for the further copies (the same memory).
    std::vector<std::pair<std::string, std::vector<cv::Mat>>> m_weights;
    int m_cap;
    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<cv::dnn::Net>> m_copies;
    std::vector<cv::dnn::Net*> m_idle;
    cv::dnn::Net* m_first = nullptr;
    int m_building = 0;
    int m_waiting = 0;
};
} // namespace VexoStreamer
