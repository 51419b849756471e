/*
 * Translates between FFmpeg's values and those of the wrapper, and holds the small decisions that
 * need no state: which format a locator calls for, which Parameters class fits a media type, and
 * whether audio or video must be converted between input and output. The type conversions throw on
 * values they cannot map, while the text functions fall back to a placeholder or the bare number,
 * so they can be used while an error is being reported. The one lasting state is the flag for the
 * registration of devices.
 */
#include "fpp/Utils.h"

#include "fpp/AudioParameters.h"
#include "fpp/FFmpegException.h"
#include "fpp/Logger.h"
#include "fpp/VideoParameters.h"

#include <vexoCore/SecretMask.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>

extern "C"
{
#include <libavdevice/avdevice.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace fpp::utils
{
namespace
{
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    // std::equal reads as many characters from text as prefix has, so a shorter text must be
    // turned away first.
    if (text.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) {
                          // std::tolower is undefined for negative values, which a plain char
                          // above 127 can be; hence the cast.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}
bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr shortens the range to what text has, so a text shorter than the prefix compares
    // unequal without a size test.
    return text.substr(0, prefix.size()) == prefix;
}
} // namespace

// Unknown and EndOfFile have no case here and throw, so this is not a full inverse of
// to_media_type: AVMEDIA_TYPE_UNKNOWN converts to Unknown, but Unknown does not convert back.
AVMediaType from_media_type(MediaType type)
{
    switch (type)
    {
    case MediaType::Video:
        return AVMEDIA_TYPE_VIDEO;
    case MediaType::Audio:
        return AVMEDIA_TYPE_AUDIO;
    case MediaType::Data:
        return AVMEDIA_TYPE_DATA;
    case MediaType::Subtitle:
        return AVMEDIA_TYPE_SUBTITLE;
    case MediaType::Attachment:
        return AVMEDIA_TYPE_ATTACHMENT;
    default:
        throw std::invalid_argument("fpp::utils::from_media_type failed, bad type " +
                                    std::to_string(static_cast<int>(type)));
    }
}

MediaType to_media_type(AVMediaType type)
{
    switch (type)
    {
    case AVMEDIA_TYPE_UNKNOWN:
        return MediaType::Unknown;
    case AVMEDIA_TYPE_VIDEO:
        return MediaType::Video;
    case AVMEDIA_TYPE_AUDIO:
        return MediaType::Audio;
    case AVMEDIA_TYPE_DATA:
        return MediaType::Data;
    case AVMEDIA_TYPE_SUBTITLE:
        return MediaType::Subtitle;
    case AVMEDIA_TYPE_ATTACHMENT:
        return MediaType::Attachment;
    default:
        throw std::invalid_argument("fpp::utils::to_media_type failed, bad type " +
                                    std::to_string(static_cast<int>(type)));
    }
}

std::string media_type_to_string(MediaType type)
{
    switch (type)
    {
    case MediaType::Unknown:
        return "Unknown";
    case MediaType::Video:
        return "Video";
    case MediaType::Audio:
        return "Audio";
    case MediaType::Data:
        return "Data";
    case MediaType::Subtitle:
        return "Subtitle";
    case MediaType::Attachment:
        return "Attachment";
    case MediaType::EndOfFile:
        return "EOF";
    }
    // Reached only by a value outside the enumerators above, for instance one cast from an
    // integer.
    return "Invalid";
}

std::string av_media_type_to_string(AVMediaType type)
{
    switch (type)
    {
    case AVMEDIA_TYPE_UNKNOWN:
        return "Unknown";
    case AVMEDIA_TYPE_VIDEO:
        return "Video";
    case AVMEDIA_TYPE_AUDIO:
        return "Audio";
    case AVMEDIA_TYPE_DATA:
        return "Data";
    case AVMEDIA_TYPE_SUBTITLE:
        return "Subtitle";
    case AVMEDIA_TYPE_ATTACHMENT:
        return "Attachment";
    default:
        return "Invalid";
    }
}

std::string timestamp_to_string(std::int64_t timestamp)
{
    return timestamp == AV_NOPTS_VALUE ? "NOPTS" : std::to_string(timestamp);
}

std::string rational_to_string(AVRational rational)
{
    return std::to_string(rational.num) + "/" + std::to_string(rational.den);
}

std::string pixel_format_to_string(int format)
{
    // FFmpeg returns null for a format number it does not know, -1 (not set) among them, and a
    // std::string must not be built from null.
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name ? name : "NONE";
}

std::string sample_format_to_string(int format)
{
    const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
    return name ? name : "NONE";
}

std::string channel_layout_to_string(int /*channels*/, std::uint64_t layout)
{
    if (layout == 0)
        return "Unknown or unspecified";
    AVChannelLayout channelLayout{};
    av_channel_layout_from_mask(&channelLayout, layout);
    // av_channel_layout_describe writes no more than the given size and ends the text with a zero,
    // so a long description is cut to 31 characters.
    char buffer[32] = {};
    av_channel_layout_describe(&channelLayout, buffer, sizeof(buffer));
    av_channel_layout_uninit(&channelLayout);
    return buffer;
}

std::string channel_layout_to_string(const AVChannelLayout& layout)
{
    // A layout that is not in native order has mask 0 here and is therefore shown as "Unknown or
    // unspecified", even when its channel count is known.
    return channel_layout_to_string(layout.nb_channels, channel_mask(layout));
}

std::uint64_t channel_mask(const AVChannelLayout& layout)
{
    // The mask shares a union with the pointer to a custom channel map, so it may be read only
    // when the order is native; otherwise the bits of a pointer could pass for a mask.
    return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

std::string send_packet_error_text(int code)
{
    const std::string head = "avcodec_send_packet failed: ";
    // The 21 spaces stand between the pieces of the message as its only separator: the pieces
    // themselves have no space at the joints.
    const std::string gap(21, ' ');
    if (code == AVERROR_INVALIDDATA)
        return head + "Invalid data found when processing input";
    if (code == AVERROR_EOF)
        return head + "the decoder has been" + gap + "flushed, and no new packets can be sent to it";
    if (code == AVERROR(EINVAL))
        return head + "codec not opened," + gap + "it is an encoder, or requires flush";
    if (code == AVERROR(ENOMEM))
        return head + "failed to add packet" + gap + "to internal queue, or similar other errors:" + gap +
               "legitimate decoding errors";
    if (code == AVERROR(EAGAIN))
        return head + "input is not accepted" + gap + "in the current state - user must read output with" +
               gap + "avcodec_receive_frame()";
    return head + "unknown code: " + std::to_string(code);
}

std::string receive_frame_error_text(int code)
{
    const std::string head = "avcodec_receive_frame failed: ";
    const std::string gap(21, ' ');
    // Only EINVAL has a wording of its own. AVERROR(EAGAIN) and AVERROR_EOF, which FFmpeg also
    // returns in normal decoding, come out as an unknown code with their number.
    if (code == AVERROR(EINVAL))
        return head + "codec not opened, or it" + gap + "is an encoder other negative values:" + gap +
               "legitimate decoding errors";
    return head + "unknown code: " + std::to_string(code);
}

std::string send_frame_error_text(int code)
{
    const std::string head = "avcodec_send_frame failed: ";
    if (code == AVERROR(EAGAIN))
        return head + "input is not accepted in the current state - user must read output with "
                      "avcodec_receive_packet()";
    if (code == AVERROR_EOF)
        return head + "the encoder has been flushed, and no new frames can be sent to it";
    if (code == AVERROR(EINVAL))
        return head + "codec not opened, refcounted_frames not set, it is a decoder, or requires flush";
    if (code == AVERROR(ENOMEM))
        return head +
               "failed to add packet to internal queue, or similar other errors: legitimate decoding errors";
    return head + "unknown code: " + std::to_string(code);
}

std::string receive_packet_error_text(int code)
{
    return "avcodec_receive_packet failed: unknown code: " + std::to_string(code);
}

std::string resample_error_text(int code)
{
    // The code is compared as a whole; a value that is neither of the two constants is returned as
    // its plain number.
    if (code == AVERROR_INPUT_CHANGED)
        return "Input changed";
    if (code == AVERROR_OUTPUT_CHANGED)
        return "Output changed";
    return std::to_string(code);
}

const char* guess_format(std::string_view locator)
{
    if (startsWithNoCase(locator, "rtsp://"))
        return "rtsp";
    if (startsWithNoCase(locator, "rtp://"))
        return "rtp";
    // RTMP carries its media in FLV form, so the format name is that of the container and not of
    // the protocol.
    if (startsWithNoCase(locator, "rtmp://") || startsWithNoCase(locator, "rtmps://"))
        return "flv";
    if (startsWith(locator, "aevalsrc=") || startsWith(locator, "anullsrc=") || startsWith(locator, "sine="))
        return "lavfi";
    // A USB camera: "video=" and the device name, or its V4L2 device node.
    if (startsWith(locator, "video=") || startsWith(locator, "/dev/video"))
        return "v4l2";
    if (startsWith(locator, "audio="))
        return nullptr;
    // The screen.
    if (locator == "desktop")
        return "x11grab";
    if (startsWith(locator, "concat:"))
        return "concat";
    return nullptr;
}

void register_devices()
{
    static std::once_flag once;
    // Callers that arrive during the first registration wait until it is done, so no caller
    // returns before the devices are registered.
    std::call_once(once, [] { avdevice_register_all(); });
}

// The object's class follows the type: Video and Audio get their own classes, which the static
// casts in resampling_required, rescaling_required and Stream rely on. Unknown and EndOfFile
// throw.
std::shared_ptr<Parameters> make_params(MediaType type)
{
    switch (type)
    {
    case MediaType::Video:
        return std::make_shared<VideoParameters>();
    case MediaType::Audio:
        return std::make_shared<AudioParameters>();
    case MediaType::Data:
    case MediaType::Subtitle:
    case MediaType::Attachment:
        return std::make_shared<Parameters>(type);
    default:
        throw std::invalid_argument("make_params failed: invalid media type");
    }
}

std::shared_ptr<AudioParameters> make_youtube_audio_params()
{
    auto params = std::make_shared<AudioParameters>();
    params->setEncoder(AV_CODEC_ID_AAC);
    params->setSampleFormat(AV_SAMPLE_FMT_FLTP);
    // Timestamps count in milliseconds.
    params->setTimeBase({1, 1000});
    params->setSampleRate(44100);
    // 128 * 1024 bits per second.
    params->setBitrate(131072);
    params->setChannelLayout(AV_CH_LAYOUT_STEREO);
    params->setChannels(2);
    return params;
}

namespace
{
// Logs the pair only when it differs, so a true result leaves the reason in the log.
template <class T> bool mismatch(const char* text, const T& in, const T& out)
{
    if (in == out)
        return false;
    log("utils", LogLevel::Warning, text, in, " != ", out);
    return true;
}
} // namespace

// Both sides must be audio parameters, as the casts are not checked. The chain stops at the first
// difference: with 48000 against 44100 Hz only the sample rate is logged, and the format and
// channels are not compared.
bool resampling_required(const IOParams& params)
{
    const auto in = std::static_pointer_cast<AudioParameters>(params.first);
    const auto out = std::static_pointer_cast<AudioParameters>(params.second);
    return mismatch("Resampling required: sample rate mismatch ", in->sampleRate(), out->sampleRate()) ||
           mismatch("Resampling required: sample format mismatch ", in->sampleFormat(),
                    out->sampleFormat()) ||
           mismatch("Resampling required: channels mismatch ", in->channels(), out->channels()) ||
           mismatch("Resampling required: channel layout mismatch ", in->channelLayout(),
                    out->channelLayout());
}

// Works as resampling_required does, for video parameters on both sides: one difference is enough
// and only the first is logged.
bool rescaling_required(const IOParams& params)
{
    const auto in = std::static_pointer_cast<VideoParameters>(params.first);
    const auto out = std::static_pointer_cast<VideoParameters>(params.second);
    return mismatch("Rescaling required: width mismatch ", in->width(), out->width()) ||
           mismatch("Rescaling required: height mismatch ", in->height(), out->height()) ||
           mismatch("Rescaling required: pixel format mismatch ", in->pixelFormat(), out->pixelFormat());
}

std::string time_to_string(std::int64_t timestamp, AVRational timeBase)
{
    // Everything is derived from whole milliseconds: 3725042 gives 1 hour, 62 % 60 = 2 minutes,
    // 3725 % 60 = 5 seconds and 42 left over, so "1:2:5.42". The last part is a count of
    // milliseconds and not a decimal fraction.
    const std::int64_t ms = av_rescale_q(timestamp, timeBase, {1, 1000});
    return std::to_string(ms / 3600000) + ":" + std::to_string(ms / 60000 % 60) + ":" +
           std::to_string(ms / 1000 % 60) + "." + std::to_string(ms % 1000);
}

std::string masked_locator(std::string_view locator)
{
    const QString stripped =
        VexoCore::SecretMask::stripUrlUserInfo(QString::fromUtf8(locator.data(), int(locator.size())));
    std::string text = stripped.toStdString();
    // For other schemes the removal of the user information is all that happens. Past this test
    // the text is known to contain "://", so the search below cannot fail.
    if (!startsWithNoCase(text, "rtmp://") && !startsWithNoCase(text, "rtmps://"))
        return text;
    const std::size_t authority = text.find("://") + 3;
    const std::size_t pathStart = text.find('/', authority);
    if (pathStart == std::string::npos)
        return text;
    // The stream key is the last path segment; a query after it goes with it.
    const std::size_t queryStart = text.find_first_of("?#", pathStart);
    // The backward search starts at the query, so that a slash inside it is not taken for the last
    // one of the path. For the path "/live/abc?x=1" it finds the slash before "abc", and "abc?x=1"
    // is replaced as a whole.
    const std::size_t lastSlash = text.rfind('/', queryStart == std::string::npos ? text.size() : queryStart);
    // The text ends with the slash: there is no segment to mask.
    if (lastSlash + 1 >= text.size())
        return text;
    return text.substr(0, lastSlash + 1) + VexoCore::SecretMask::Mask;
}
} // namespace fpp::utils
