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
    other.m_pool = nullptr;
    other.m_net = nullptr;
}

ObjectNetPool::Lease::~Lease()
{
    if (m_pool)
        m_pool->giveBack(m_net);
}

ObjectNetPool::ObjectNetPool(Source source, int target, int cap)
    : m_source(std::move(source)), m_target(target), m_cap(std::max(1, cap))
{
    m_copies.push_back(build());
    if (m_copies.back()->empty())
        CV_Error(cv::Error::StsError, "the object network's files hold no network");
    ++s_liveCopies;
    m_first = m_copies.back().get();
    m_idle.push_back(m_first);
}

ObjectNetPool::~ObjectNetPool()
{
    s_liveCopies -= static_cast<int>(m_copies.size());
}

std::unique_ptr<cv::dnn::Net> ObjectNetPool::build() const
{
    auto net = std::make_unique<cv::dnn::Net>(m_source());
    if (!net->empty())
    {
        net->setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net->setPreferableTarget(m_target);
    }
    return net;
}

ObjectNetPool::Lease ObjectNetPool::borrow()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_idle.empty())
    {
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
            return Lease(this, m_copies.back().get());
        }
        ++m_waiting;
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
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int ObjectNetPool::storeCap()
{
    return std::min(2, coreCap());
}
} // namespace VexoStreamer
