/*
 * Reads width and height from fixed offsets in PNG and BMP headers, and for JPEG by walking the
 * segments up to the frame header. The three readers are tried in turn, and each checks the size
 * before it reads. The outputs are written only on success.
 */
#include "vexoServerController/controller/PhotoHeader.h"

#include <cstdint>
#include <cstdlib>

namespace ServerController
{
namespace
{
// The cast keeps a byte such as 0xFF at 255; a signed char would widen to a negative value and
// never match a marker. The index is not checked here, so callers test the size first.
unsigned byteAt(const std::string& bytes, size_t at)
{
    return static_cast<unsigned char>(bytes[at]);
}

// Bytes 00 00 07 80 give 0x780, which is 1920.
unsigned long long bigEndian(const std::string& bytes, size_t at, int count)
{
    unsigned long long value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | byteAt(bytes, at + size_t(i));
    return value;
}

// The result is signed: FF FF FF FF reads as -1. A BMP stored top-down has a negative height,
// hence the absolute values in bmp().
long long littleEndian32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | byteAt(bytes, at + size_t(i));
    return static_cast<int32_t>(value);
}
} // namespace

bool PhotoHeader::dimensions(const std::string& bytes, long long* width, long long* height)
{
    return png(bytes, width, height) || jpeg(bytes, width, height) || bmp(bytes, width, height);
}

bool PhotoHeader::png(const std::string& bytes, long long* width, long long* height)
{
    // Signature, then the first chunk, which must be IHDR: width and height.
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    // 24 bytes are the signature (8), chunk length (4), chunk type (4), width (4) and height (4).
    if (bytes.size() < 24 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return false;
    *width = static_cast<long long>(bigEndian(bytes, 16, 4));
    *height = static_cast<long long>(bigEndian(bytes, 20, 4));
    return true;
}

bool PhotoHeader::jpeg(const std::string& bytes, long long* width, long long* height)
{
    if (bytes.size() < 4 || byteAt(bytes, 0) != 0xFF || byteAt(bytes, 1) != 0xD8)
        return false;
    size_t at = 2;
    // Each step needs the marker (2 bytes) and its length (2 bytes).
    while (at + 4 <= bytes.size())
    {
        if (byteAt(bytes, at) != 0xFF)
            return false;
        const unsigned marker = byteAt(bytes, at + 1);
        if (marker == 0xFF)
        {
            ++at; // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
        {
            at += 2; // markers without a length
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return false; // end of image or scan data before any frame header
        const size_t length = static_cast<size_t>(bigEndian(bytes, at + 2, 2));
        if (length < 2)
            return false;
        // Start-of-frame markers: every C0-CF except DHT (C4), JPG (C8) and DAC (CC).
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
        {
            // Nine bytes from the marker: marker 2, length 2, sample precision 1, height 2, width
            // 2. Height comes before width.
            if (at + 9 > bytes.size())
                return false;
            *height = static_cast<long long>(bigEndian(bytes, at + 5, 2));
            *width = static_cast<long long>(bigEndian(bytes, at + 7, 2));
            return true;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
        // followed by one at 20.
        at += 2 + length;
    }
    return false;
}

bool PhotoHeader::bmp(const std::string& bytes, long long* width, long long* height)
{
    if (bytes.size() < 26 || bytes.compare(0, 2, "BM") != 0)
        return false;
    *width = std::llabs(littleEndian32(bytes, 18));
    *height = std::llabs(littleEndian32(bytes, 22));
    return true;
}
} // namespace ServerController
