#pragma once
// Description of one media stream: its codec parameters record, codec,
// duration, stream index, time base and the flags of its container. Reads
// itself from a stream or an opened codec context, writes itself into a
// codec context or a new stream, fills its gaps from another object and says
// which of two streams is the better one.
// Thread: one at a time. Owner: shared (std::shared_ptr) by pipeline stages.
#include "fpp/FFmpegObject.h"
#include "fpp/MediaData.h"

#include <cstdint>
#include <memory>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace fpp
{
class Parameters : public FFmpegObject<AVCodecParameters>, public MediaData
{
public:
    explicit Parameters(MediaType type);
    Parameters(const Parameters& other);
    Parameters& operator=(const Parameters& other);
    ~Parameters() override;

    std::string toString() const override;
    virtual bool betterThan(const std::shared_ptr<Parameters>& other) const;
    virtual void completeFrom(std::shared_ptr<Parameters> other);
    virtual void parseStream(AVStream* stream);
    virtual void initCodecContext(AVCodecContext* context) const;
    virtual void parseCodecContext(AVCodecContext* context);

    // Copies this object's record into the target (a new output stream's).
    void initCodecpar(AVCodecParameters* target) const;

    const AVCodec* codec() const { return m_codec; }
    AVCodecID codecId() const { return m_data->codec_id; }
    std::int64_t bitrate() const { return m_data->bit_rate; }
    std::int64_t duration() const { return m_duration; }
    std::int64_t streamIndex() const { return m_streamIndex; }
    AVRational timeBase() const { return m_timeBase; }
    int formatFlags() const { return m_formatFlags; }
    bool isDecoder() const;
    bool isEncoder() const;
    // "decoder" or "encoder" (also without a codec).
    std::string codecType() const;

    void setDecoder(AVCodecID id);
    void setEncoder(AVCodecID id);
    void setBitrate(std::int64_t bitrate) { m_data->bit_rate = bitrate; }
    void setTimeBase(AVRational timeBase) { m_timeBase = timeBase; }
    void setStreamIndex(std::int64_t index) { m_streamIndex = index; }
    void setFormatFlags(int flags) { m_formatFlags = flags; }
    void increaseDuration(std::int64_t value) { m_duration += value; }

protected:
    void parseCodecpar(const AVCodecParameters* source);
    void copyFields(const Parameters& other);
    void releaseExtradata();

private:
    const AVCodec* m_codec = nullptr;
    std::int64_t m_duration = 0;
    std::int64_t m_streamIndex = -1;
    AVRational m_timeBase{0, 1};
    int m_formatFlags = 0;
};
} // namespace fpp
