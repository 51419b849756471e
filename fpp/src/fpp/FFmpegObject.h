#pragma once
// Holds one FFmpeg structure that the derived class owns (a packet, a frame,
// a parameters record) or borrows (a stream of a format context). The
// derived class allocates it, sets the defaults it needs and releases it.
// Users read and write the structure's fields through raw().
// Thread: the thread that owns the derived object. Owner: the derived object.
#include "fpp/Object.h"

namespace fpp
{
template <class T> class FFmpegObject : public Object
{
public:
    T* raw() { return m_data; }
    const T* raw() const { return m_data; }

protected:
    FFmpegObject() = default;
    FFmpegObject(const FFmpegObject&) = default;
    FFmpegObject& operator=(const FFmpegObject&) = default;

    T* m_data = nullptr;
};
} // namespace fpp
