#pragma once
// The plate character network: a frozen TensorFlow graph, imported and run
// through OpenCV's dnn module. Input "the_input": N plates of 128 x 28 grey
// values in [0, 1] (shape N x 128 x 28 x 1); output "softmax/truediv": per
// plate 32 time steps of 23 class probabilities. One object per plate
// recogniser, used by the thread of that recogniser only.
#include <opencv2/dnn.hpp>
#include <string>

namespace VexoStreamer
{
class ModelStore;

class PlateGraph
{
public:
    static constexpr const char* InputName = "the_input";
    static constexpr const char* OutputName = "softmax/truediv";
    static constexpr int InputWidth = 128;
    static constexpr int InputHeight = 28;
    static constexpr int TimeSteps = 32;
    static constexpr int Classes = 23;

    // Imports the graph held in the buffer; false (and the graph stays as it
    // was) when it cannot be imported or lacks the output operation.
    bool importGraph(const std::string& buffer);
    bool empty() const { return !m_network || m_network->net.empty(); }
    // True when both hold the same imported network.
    bool sharesNetworkWith(const PlateGraph& other) const
    {
        return m_network && m_network == other.m_network;
    }

    // One run over a batch: input is an N x 128 x 28 x 1 float tensor, output
    // receives N x 32 x 23 values. False when the run fails or the output has
    // another shape.
    bool run(const cv::Mat& input, cv::Mat& output);

    // A tensor of N plates for run().
    static cv::Mat makeInput(int plates);

private:
    friend class ModelStore;
    struct Network
    {
        cv::dnn::Net net;
        std::mutex runMutex;
    };
    std::shared_ptr<Network> m_network;
};
} // namespace VexoStreamer
