#pragma once
// Holds an FFmpeg object that FFmpeg allocates through a shared owner whose
// deleter is the matching FFmpeg release function; empty until the derived
// class creates it. Every call that hands the object to FFmpeg goes through
// raw(), which throws on an empty holder.
// Thread: the thread that owns the derived object. Owner: the derived object.
#include "fpp/Object.h"

#include <memory>
#include <stdexcept>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace fpp
{
template <class T> struct SharedObjectTraits;
template <> struct SharedObjectTraits<AVFormatContext>
{
    static constexpr const char* rawName = "fpp::SharedFFmpegObject<struct AVFormatContext>::raw";
    static void release(AVFormatContext* p) { avformat_free_context(p); }
};
template <> struct SharedObjectTraits<AVCodecContext>
{
    static constexpr const char* rawName = "fpp::SharedFFmpegObject<struct AVCodecContext>::raw";
    static void release(AVCodecContext* p) { avcodec_free_context(&p); }
};
template <> struct SharedObjectTraits<AVBSFContext>
{
    static constexpr const char* rawName = "fpp::SharedFFmpegObject<struct AVBSFContext>::raw";
    static void release(AVBSFContext* p)
    {
        av_bsf_flush(p);
        av_bsf_free(&p);
    }
};
template <> struct SharedObjectTraits<SwsContext>
{
    static constexpr const char* rawName = "fpp::SharedFFmpegObject<struct SwsContext>::raw";
    static void release(SwsContext* p) { sws_freeContext(p); }
};
template <> struct SharedObjectTraits<SwrContext>
{
    static constexpr const char* rawName = "fpp::SharedFFmpegObject<struct SwrContext>::raw";
    static void release(SwrContext* p) { swr_free(&p); }
};

template <class T> class SharedFFmpegObject : public Object
{
public:
    T* raw() const
    {
        if (!m_object)
            throw std::runtime_error(std::string(SharedObjectTraits<T>::rawName) + " failed: object is null");
        return m_object.get();
    }
    bool isNull() const { return !m_object; }

protected:
    // Takes ownership: the object is released with FFmpeg's release function.
    void reset(T* object)
    {
        if (object)
            m_object.reset(object, [](T* p) { SharedObjectTraits<T>::release(p); });
        else
            m_object.reset();
    }
    // Holds an object whose release another call makes (an opened input).
    void resetUnowned(T* object)
    {
        m_object.reset(object, [](T*) {});
    }

    std::shared_ptr<T> m_object;
};
} // namespace fpp
