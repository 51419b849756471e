#pragma once
// Base64 text of bytes and back, with the two alphabets the system knows:
// standard ("+/", pad "=") and URL-safe ("-_", pad "."). The decoder takes
// both alphabets and both pad characters, also mixed. Thread: any; no state.
#include <cstddef>
#include <string>

namespace cv
{
class Mat;
}

// 4 * ceil(length / 3) characters; never a line break.
std::string base64Encode(const unsigned char* data, std::size_t length, bool urlSafe);
// The bytes of the text. A malformed text (a character outside both
// alphabets, a pad in the first two places of a group, a text that ends where
// a data character is due) throws the C string
// "If input is correct, this line should never be reached.".
std::string base64Decode(const std::string& text);

namespace VexoStreamer
{
// Snapshot of an image region for a detection message: JPEG with OpenCV's
// default settings, as standard Base64 without any prefix.
std::string jpegSnapshotBase64(const cv::Mat& image);
} // namespace VexoStreamer
