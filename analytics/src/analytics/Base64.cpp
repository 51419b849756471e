/*
 * Turns bytes into Base64 text and back, and an image into JPEG bytes that go through the same
 * encoder. Encoding picks its alphabet and pad by a flag; decoding needs no flag, since its
 * helpers accept both forms. The only shared data are constants, so calls do not affect each
 * other.
 */
#include "analytics/Base64.h"

#include <opencv2/imgcodecs.hpp>
#include <vector>

namespace
{
const char StandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char UrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const char* const MalformedText = "If input is correct, this line should never be reached.";

bool isPad(char c)
{
    return c == '=' || c == '.';
}

// The value of a data character; a position past the end of the text counts
// as an invalid character.
unsigned int valueAt(const std::string& text, std::size_t pos)
{
    // The bound is tested here, so base64Decode may ask for a place beyond the text: for "Zg" it
    // writes one byte, asks for place 2 and ends in this throw.
    if (pos >= text.size())
        throw MalformedText;
    const char c = text[pos];
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned int>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned int>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<unsigned int>(c - '0' + 52);
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    throw MalformedText;
}
} // namespace

std::string base64Encode(const unsigned char* data, std::size_t length, bool urlSafe)
{
    const char* alphabet = urlSafe ? UrlSafeAlphabet : StandardAlphabet;
    const char pad = urlSafe ? '.' : '=';
    std::string out;
    // Rounds up to whole groups: 4 bytes need 4 * (6 / 3) = 8 characters.
    out.reserve(4 * ((length + 2) / 3));
    std::size_t i = 0;
    // Written as i + 2 < length because the unsigned length - 2 would wrap round for 0 or 1 bytes.
    // The loop leaves 0, 1 or 2 bytes for the branches below.
    for (; i + 2 < length; i += 3)
    {
        const unsigned int b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
        out.push_back(alphabet[b0 >> 2]);
        out.push_back(alphabet[((b0 << 4) & 0x3F) | (b1 >> 4)]);
        out.push_back(alphabet[((b1 << 2) & 0x3F) | (b2 >> 6)]);
        out.push_back(alphabet[b2 & 0x3F]);
    }
    if (length - i == 2)
    {
        const unsigned int b0 = data[i], b1 = data[i + 1];
        out.push_back(alphabet[b0 >> 2]);
        out.push_back(alphabet[((b0 << 4) & 0x3F) | (b1 >> 4)]);
        out.push_back(alphabet[(b1 & 0x0F) << 2]);
        out.push_back(pad);
    }
    else if (length - i == 1)
    {
        // Example: the byte 102 gives 102 >> 2 = 25, 'Z', and (102 & 3) << 4 = 32, 'g', so the
        // standard text is "Zg==".
        const unsigned int b0 = data[i];
        out.push_back(alphabet[b0 >> 2]);
        out.push_back(alphabet[(b0 & 0x03) << 4]);
        out.push_back(pad);
        out.push_back(pad);
    }
    return out;
}

std::string base64Decode(const std::string& text)
{
    std::string out;
    if (text.empty())
        return out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t pos = 0; pos < text.size(); pos += 4)
    {
        const unsigned int x0 = valueAt(text, pos);
        const unsigned int x1 = valueAt(text, pos + 1);
        out.push_back(static_cast<char>((x0 << 2) | ((x1 >> 4) & 0x03)));
        // A pad in the third place ends the group after one byte, and the fourth character is not
        // looked at. The loop then goes on with the next group, so "Zg==Zg==" decodes to two
        // bytes.
        if (pos + 2 < text.size() && isPad(text[pos + 2]))
            continue;
        const unsigned int x2 = valueAt(text, pos + 2);
        out.push_back(static_cast<char>(((x1 << 4) & 0xF0) | ((x2 >> 2) & 0x0F)));
        if (pos + 3 < text.size() && isPad(text[pos + 3]))
            continue;
        const unsigned int x3 = valueAt(text, pos + 3);
        out.push_back(static_cast<char>(((x2 << 6) & 0xC0) | x3));
    }
    return out;
}

namespace VexoStreamer
{
std::string jpegSnapshotBase64(const cv::Mat& image)
{
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", image, jpeg, std::vector<int>());
    return base64Encode(jpeg.data(), jpeg.size(), false);
}
} // namespace VexoStreamer
