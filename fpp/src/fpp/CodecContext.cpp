/*
 * Allocates, configures and opens a codec context from shared parameters. Settings flow from the
 * parameters into the context, then through the prepare() hook and the caller's options into the
 * open call, and finally back into the parameters. A derived constructor sets its name, checks the
 * codec direction and then calls init().
 */
#include "fpp/CodecContext.h"

#include "fpp/Dictionary.h"
#include "fpp/FFmpegException.h"
#include "fpp/Utils.h"

#include <stdexcept>

namespace fpp
{
CodecContext::CodecContext(std::shared_ptr<Parameters> parameters)
    : MediaData(parameters->type()), m_parameters(std::move(parameters))
{
    setName("CodecContext");
}

CodecContext::~CodecContext()
{
    m_parameters.reset();
    m_object.reset();
}

void CodecContext::init(Options options)
{
    // Runs from the derived constructor's body, where the virtual prepare() already reaches that
    // class's override; from this class's constructor it would reach the empty one.
    reset(avcodec_alloc_context3(codec()));
    // Appends to the name set before, so "EncCtx" becomes "EncCtx" plus the codec's name.
    setName(name() + " " + codec()->name);
    open(std::move(options));
}

void CodecContext::open(Options options)
{
    AVCodecContext* context = raw();
    m_parameters->initCodecContext(context);
    prepare(context);
    {
        // The block ends the dictionary's life right after the open call, so leftover options are
        // reported before the parameters are read back, and also when the open throws.
        Dictionary dictionary(std::move(options));
        const int result = avcodec_open2(context, codec(), dictionary.get());
        if (result != 0)
            throw FFmpegException("Cannot open " + utils::av_media_type_to_string(context->codec_type) + " " +
                                      m_parameters->codecType() + " " + codec()->name,
                                  result);
    }
    // Reached only after a successful open, so a failed one does not write back to the shared
    // parameters.
    m_parameters->parseCodecContext(context);
}

std::string CodecContext::toString() const
{
    const AVCodecContext* context = raw();
    const std::string head = utils::av_media_type_to_string(context->codec_type) + " " +
                             m_parameters->codecType() + " " + (codec() ? codec()->name : "none") + ", " +
                             std::to_string(context->bit_rate) + " bit/s";
    switch (type())
    {
    case MediaType::Video:
        return head + ", width " + std::to_string(context->width) + ", height " +
               std::to_string(context->height) + ", coded_width " + std::to_string(context->coded_width) +
               ", coded_height " + std::to_string(context->coded_height) + ", time_base " +
               utils::rational_to_string(context->time_base) + ", gop " + std::to_string(context->gop_size) +
               ", pix_fmt " + utils::pixel_format_to_string(context->pix_fmt);
    case MediaType::Audio:
        return head + ", sample_rate " + std::to_string(context->sample_rate) + ", sample_fmt " +
               utils::sample_format_to_string(context->sample_fmt) + ", ch_layout " +
               utils::channel_layout_to_string(context->ch_layout) + ", channels " +
               std::to_string(context->ch_layout.nb_channels) + ", frame_size " +
               std::to_string(context->frame_size);
    default:
        // Media types other than video and audio have no description and throw.
        throw std::runtime_error("Invalid codec type");
    }
}
} // namespace fpp
