/*
 * Lends out copies of one network so that several runs can go on at once. borrow takes an idle
 * copy, builds another while the cap allows it, or waits; the Lease it returns gives the copy back
 * when destroyed. The first copy is made in the constructor, and later ones reuse its weights
 * where possible. m_copies owns the networks and m_idle only points to them; after construction
 * both change under m_mutex.
 */
#include "analytics/ObjectNetPool.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace VexoStreamer
{
namespace
{
std::atomic<int> s_liveCopies{0};
}

ObjectNetPool::Lease::Lease(Lease&& other) noexcept : m_pool(other.m_pool), m_net(other.m_net)
{
    // The emptied lease returns nothing when destroyed; otherwise the same copy would become idle
    // twice and be lent to two runs.
    other.m_pool = nullptr;
    other.m_net = nullptr;
}

// The lease holds a plain pointer to its pool, so the pool must outlive it.
ObjectNetPool::Lease::~Lease()
{
    if (m_pool)
        m_pool->giveBack(m_net);
}

ObjectNetPool::ObjectNetPool(Source source, int target, int cap, Source layout)
    : m_source(std::move(source)), m_layout(std::move(layout)), m_target(target), m_cap(std::max(1, cap))
{
    auto first = std::make_unique<cv::dnn::Net>(m_source());
    if (first->empty())
        CV_Error(cv::Error::StsError, "the object network's files hold no network");
    prepare(*first);
    // Without a layout m_weights stays empty, and build reads the full source for each copy.
    if (m_layout)
        m_weights = shareableWeights(*first);
    m_copies.push_back(std::move(first));
    ++s_liveCopies;
    m_first = m_copies.back().get();
    m_idle.push_back(m_first);
}

ObjectNetPool::~ObjectNetPool()
{
    s_liveCopies -= static_cast<int>(m_copies.size());
}

void ObjectNetPool::prepare(cv::dnn::Net& net) const
{
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(m_target);
}

// Returns name and blobs for each layer in order, or nothing when sharing does not apply: a layer
// is missing, a layer other than a convolution has weights, or no layer has any. Copying a cv::Mat
// copies only its header, so the weights stay in memory once.
std::vector<std::pair<std::string, std::vector<cv::Mat>>> ObjectNetPool::shareableWeights(cv::dnn::Net& net)
{
    std::vector<std::pair<std::string, std::vector<cv::Mat>>> weights;
    bool weighted = false;
    for (const std::string& name : net.getLayerNames())
    {
        const cv::Ptr<cv::dnn::Layer> layer = net.getLayer(net.getLayerId(name));
        if (!layer)
            return {};
        if (!layer->blobs.empty())
        {
            if (layer->type != "Convolution")
                return {};
            weighted = true;
        }
        weights.emplace_back(name, layer->blobs);
    }
    return weighted ? weights : decltype(weights)();
}

std::unique_ptr<cv::dnn::Net> ObjectNetPool::build() const
{
    if (m_weights.empty())
    {
        auto net = std::make_unique<cv::dnn::Net>(m_source());
        if (!net->empty())
            prepare(*net);
        return net;
    }
    // The layout, given the first copy's weights layer by layer (taken
    // when the pool was made: the first copy may be running now); a layout
    // that differs from the first copy gives no copy.
    auto net = std::make_unique<cv::dnn::Net>(m_layout());
    if (net->empty())
        return net;
    const std::vector<std::string> names = net->getLayerNames();
    if (names.size() != m_weights.size())
        return std::make_unique<cv::dnn::Net>();
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const cv::Ptr<cv::dnn::Layer> to = net->getLayer(net->getLayerId(names[i]));
        // Names must agree place by place, and the layout must bring no weights of its own;
        // otherwise blobs could land in the wrong layer.
        if (names[i] != m_weights[i].first || !to || !to->blobs.empty())
            return std::make_unique<cv::dnn::Net>();
        to->blobs = m_weights[i].second;
    }
    prepare(*net);
    return net;
}

ObjectNetPool::Lease ObjectNetPool::borrow()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_idle.empty())
    {
        // Builds in progress count against the cap: with a cap of 3, one copy and two builds
        // running, the next caller waits.
        if (static_cast<int>(m_copies.size()) + m_building < m_cap)
        {
            // Built outside the lock: the others keep borrowing and giving
            // back meanwhile.
            ++m_building;
            lock.unlock();
            std::unique_ptr<cv::dnn::Net> made;
            try
            {
                made = build();
            }
            catch (const std::exception&)
            {
                made.reset();
            }
            lock.lock();
            --m_building;
            if (!made || made->empty())
            {
                // No more copies: the runs share the ones there are.
                m_cap = static_cast<int>(m_copies.size());
                m_returned.notify_all();
                continue;
            }
            m_copies.push_back(std::move(made));
            ++s_liveCopies;
            // Lent directly without passing through m_idle; it becomes idle when this lease ends.
            return Lease(this, m_copies.back().get());
        }
        ++m_waiting;
        // The loop tests again after waking, since another borrower may have taken the copy first.
        m_returned.wait(lock);
        --m_waiting;
    }
    // The copy given back last: the one used alone stays warm.
    cv::dnn::Net* net = m_idle.back();
    m_idle.pop_back();
    return Lease(this, net);
}

void ObjectNetPool::giveBack(cv::dnn::Net* net)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idle.push_back(net);
    }
    // One returned copy can serve one waiter, so a single wake-up is enough.
    m_returned.notify_one();
}

int ObjectNetPool::cap() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cap;
}

int ObjectNetPool::copies() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_copies.size());
}

int ObjectNetPool::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
}

int ObjectNetPool::liveCopies()
{
    return s_liveCopies.load();
}

int ObjectNetPool::coreCap()
{
    // hardware_concurrency may return 0 when the number is unknown, hence the minimum of 1.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int ObjectNetPool::storeCap()
{
    // Gives 2 on two cores and 3 on sixteen.
    return std::min(3, coreCap());
}
} // namespace VexoStreamer
