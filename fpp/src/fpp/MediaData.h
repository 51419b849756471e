#pragma once
// Mixin that carries the media type of a media-bearing wrapper object.
// Thread and owner: those of the derived object.
#include "fpp/MediaType.h"

namespace fpp
{
class MediaData
{
public:
    explicit MediaData(MediaType type = MediaType::Unknown) : m_type(type) {}

    MediaType type() const { return m_type; }
    void setType(MediaType type) { m_type = type; }

private:
    MediaType m_type;
};
} // namespace fpp
