/*
 * Copies options into an FFmpeg dictionary for an open call to consume, then logs and frees what
 * remains.
 */
#include "fpp/Dictionary.h"

#include "fpp/FFmpegException.h"
#include "fpp/Logger.h"

namespace fpp
{
Dictionary::Dictionary(Options options)
{
    for (const auto& [key, value] : options)
    {
        const int result = av_dict_set(&m_dictionary, key.c_str(), value.c_str(), 0);
        if (result < 0)
        {
            // A constructor that throws gets no destructor call, so the entries set so far are
            // freed here.
            av_dict_free(&m_dictionary);
            throw FFmpegException("Setting option - " + value + " " + key + " failed", result);
        }
    }
    setName("Dictionary");
}

Dictionary::~Dictionary()
{
    if (!m_dictionary)
        return;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(m_dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
        log("Dictionary", LogLevel::Warning, "Unused option: ", entry->key, " ", entry->value);
    av_dict_free(&m_dictionary);
}
} // namespace fpp
