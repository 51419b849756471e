#pragma once
// The pixel dimensions an uploaded photo declares in its file header (PNG,
// JPEG or BMP), read without decoding anything, so that a photo too large to
// decode is refused before it costs memory. Plain functions, any thread.
#include <string>

namespace ServerController
{
class PhotoHeader
{
public:
    // True with the width and height when the bytes begin as a PNG, JPEG or
    // BMP file whose header names both; false for any other content.
    static bool dimensions(const std::string& bytes, long long* width, long long* height);

private:
    static bool png(const std::string& bytes, long long* width, long long* height);
    static bool jpeg(const std::string& bytes, long long* width, long long* height);
    static bool bmp(const std::string& bytes, long long* width, long long* height);
};
} // namespace ServerController
