#pragma once
// Free helpers of the wrapper: media type conversions, the text pieces of the
// dumps, error texts of FFmpeg's codec calls, format guessing, parameters
// factories, the resampling and rescaling tests, and the masking of media
// locators for log lines and exception texts. Log lines go under "utils".
// Thread: any (register_devices is a thread-safe one-time initialisation).
#include "fpp/IOParams.h"
#include "fpp/MediaType.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

extern "C"
{
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
}

namespace fpp
{
class Parameters;
class AudioParameters;

namespace utils
{
AVMediaType from_media_type(MediaType type);
MediaType to_media_type(AVMediaType type);

std::string media_type_to_string(MediaType type);
std::string av_media_type_to_string(AVMediaType type);
std::string timestamp_to_string(std::int64_t timestamp);
std::string rational_to_string(AVRational rational);
std::string pixel_format_to_string(int format);
std::string sample_format_to_string(int format);
// "Unknown or unspecified" for layout 0, else FFmpeg's name of the layout.
std::string channel_layout_to_string(int channels, std::uint64_t layout);
std::string channel_layout_to_string(const AVChannelLayout& layout);
// The native channel mask of a layout, 0 when it has none.
std::uint64_t channel_mask(const AVChannelLayout& layout);

std::string send_packet_error_text(int code);
std::string receive_frame_error_text(int code);
std::string send_frame_error_text(int code);
std::string receive_packet_error_text(int code);
std::string resample_error_text(int code);

// FFmpeg format name for a media locator, decided by its prefix or URL
// scheme; null lets FFmpeg choose.
const char* guess_format(std::string_view locator);
void register_devices();

std::shared_ptr<Parameters> make_params(MediaType type);
std::shared_ptr<AudioParameters> make_youtube_audio_params();
bool resampling_required(const IOParams& params);
bool rescaling_required(const IOParams& params);

// hours:minutes:seconds.milliseconds, without padding.
std::string time_to_string(std::int64_t timestamp, AVRational timeBase);

// The locator as logs and exception texts may show it: without URL user
// information, and with the stream key (last path segment) of rtmp and
// rtmps URLs masked.
std::string masked_locator(std::string_view locator);
} // namespace utils
} // namespace fpp
