#pragma once
#include <cstdint>

namespace fpp
{
// Kind of media a parameters object, packet, frame, codec context or stream
// carries. EndOfFile marks the end of a source.
enum class MediaType : std::uint8_t
{
    Unknown = 0,
    Video = 1,
    Audio = 2,
    Data = 3,
    Subtitle = 4,
    Attachment = 5,
    EndOfFile = 6
};
} // namespace fpp
