#pragma once
// The FFmpeg dictionary made from a caller's options for one open call.
// FFmpeg's open calls remove the options they take; on destruction every
// option left is reported once as "Unused option: <name> <value>".
// Thread: the caller's. Owner: the open call that builds it (stack object).
#include "fpp/Object.h"
#include "fpp/Options.h"

extern "C"
{
#include <libavutil/dict.h>
}

namespace fpp
{
class Dictionary : public Object
{
public:
    explicit Dictionary(Options options);
    ~Dictionary() override;
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    AVDictionary** get() { return &m_dictionary; }

private:
    AVDictionary* m_dictionary = nullptr;
};
} // namespace fpp
