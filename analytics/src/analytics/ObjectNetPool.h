#pragma once
// Copies of one object network, each built by the pool's source (which reads
// the network's files again: no file bytes are kept between copies). A run
// borrows an idle copy; when every copy is busy it builds one more, up to the
// cap, and past the cap waits until a copy comes back. When the source can
// no longer give the network (its files were replaced or removed), the pool
// builds no more copies: its cap becomes the copies it has. A copy
// serves one run at a time (setInput, forward and the reading of its output
// share the copy's state), so runs on different copies need no common lock;
// used by one thread at a time, the pool keeps a single copy. Copies are kept
// until the pool goes.
// Thread: any (the pool's own lock; a copy is built outside it). Owned by
// shared pointers: the model store's network handles and the callers of
// ModelStore::objectNetPool. A pool outlives its leases.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/dnn/dnn.hpp>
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
    // target; throws cv::Exception when the source gives no network.
    ObjectNetPool(Source source, int target, int cap);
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
    // Runs waiting for a copy to come back.
    int waiting() const;
    // Copies alive in all pools of the process.
    static int liveCopies();
    // The cores of the machine, at least 1.
    static int coreCap();
    // The cap of the model store's pools: two copies, fewer on one core. A
    // run uses every core inside its layers, so a second copy is enough to
    // keep them busy while the other run prepares its input or reads its
    // output; each copy more would only hold another network's layer
    // buffers (about 20 MiB).
    static int storeCap();

private:
    std::unique_ptr<cv::dnn::Net> build() const;
    void giveBack(cv::dnn::Net* net);

    const Source m_source;
    const int m_target;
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
