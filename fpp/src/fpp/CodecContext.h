#pragma once
// One opened FFmpeg codec context and the parameters it was made from. The
// context is written from the parameters before opening and read back into
// them afterwards, so the caller's parameters show the opened codec's
// settings (an encoder's extradata and frame size, for example).
// Thread: the one pipeline thread that owns it. Owner: that producer,
// through a std::shared_ptr; the parameters are shared with the caller.
#include "fpp/MediaData.h"
#include "fpp/Options.h"
#include "fpp/Parameters.h"
#include "fpp/SharedFFmpegObject.h"

#include <memory>

namespace fpp
{
class CodecContext : public SharedFFmpegObject<AVCodecContext>, public MediaData
{
public:
    ~CodecContext() override;
    CodecContext(const CodecContext&) = delete;
    CodecContext& operator=(const CodecContext&) = delete;

    std::string toString() const override;

    void init(Options options);
    void open(Options options);
    const AVCodec* codec() const { return m_parameters->codec(); }
    std::shared_ptr<Parameters> parameters() const { return m_parameters; }

protected:
    explicit CodecContext(std::shared_ptr<Parameters> parameters);
    // Called with the context set up from the parameters, right before it
    // is opened.
    virtual void prepare(AVCodecContext*) {}

    std::shared_ptr<Parameters> m_parameters;
};
} // namespace fpp
