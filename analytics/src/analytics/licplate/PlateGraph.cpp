#include "analytics/licplate/PlateGraph.h"

namespace VexoStreamer
{
bool PlateGraph::importGraph(const std::string& buffer)
{
    try
    {
        cv::dnn::Net net = cv::dnn::readNetFromTensorflow(buffer.data(), buffer.size());
        if (net.empty() || net.getLayerId(OutputName) < 0)
            return false;
        auto network = std::make_shared<Network>();
        network->net = net;
        m_network = std::move(network);
        return true;
    }
    catch (const cv::Exception&)
    {
        return false;
    }
}

cv::Mat PlateGraph::makeInput(int plates)
{
    // The network sees the tensor channel-first (N x 1 x 128 x 28); with one
    // channel the values lie in the same order as N x 128 x 28 x 1.
    const int sizes[] = {plates, 1, InputWidth, InputHeight};
    return cv::Mat(4, sizes, CV_32F, cv::Scalar(0));
}

bool PlateGraph::run(const cv::Mat& input, cv::Mat& output)
{
    if (empty() || input.dims != 4)
        return false;
    const int plates = input.size[0];
    try
    {
        std::lock_guard<std::mutex> lock(m_network->runMutex);
        m_network->net.setInput(input, InputName);
        const cv::Mat result = m_network->net.forward(OutputName);
        if (!result.isContinuous() || result.type() != CV_32F ||
            result.total() != static_cast<std::size_t>(plates) * TimeSteps * Classes)
            return false;
        // The network reuses its output blob on the next run, which may come
        // from another thread as soon as the lock is released.
        output = result.clone();
        return true;
    }
    catch (const cv::Exception&)
    {
        return false;
    }
}
} // namespace VexoStreamer
