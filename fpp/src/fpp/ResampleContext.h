#pragma once
// Converts audio of the input parameters' rate, sample format and channel
// layout into the output parameters' and cuts it into frames of the output
// frame size (the audio encoder's). Converted samples that do not fill a
// whole frame wait for the next call; frame pts count output samples.
// Thread: the producer thread that made it. Owner: that producer.
#include "fpp/Frame.h"
#include "fpp/IOParams.h"
#include "fpp/SharedFFmpegObject.h"

#include <cstdint>
#include <list>
#include <memory>

struct AVAudioFifo;

namespace fpp
{
class ResampleContext : public SharedFFmpegObject<SwrContext>
{
public:
    explicit ResampleContext(IOParams params);

    void init();
    std::list<Frame> resample(Frame frame);
    // The whole output frames that can be delivered now.
    std::list<Frame> drain();
    // At the end of the input: the whole frames left and a last, shorter
    // frame with the remaining samples. The context is spent afterwards.
    std::list<Frame> flush();
    // Samples (at the output rate) still buffered for later frames: those
    // inside the converter and those waiting to fill a frame.
    std::int64_t bufferedSamples();

private:
    // Converts the input (null: what the converter still holds) into the
    // queue of output samples.
    void convertIntoFifo(const AVFrame* input);
    Frame readFrame(int samples);

    std::shared_ptr<Parameters> m_input;
    std::shared_ptr<Parameters> m_output;
    std::int64_t m_samplesOut = 0;
    std::int64_t m_lastInputPts = 0;
    std::shared_ptr<AVAudioFifo> m_fifo;
};
} // namespace fpp
