/*
 * Reads a recording back packet by packet to find how much video it holds, and mends a file whose
 * stated length or tail does not match. read() opens the file through openInput(), measures torn
 * FLV bytes with wholeFlvBytes() and derives the video's span from packet times. repair() tries
 * the cheap way first: cut the torn tail, overwrite the FLV duration in place, then read() again
 * to confirm. If that does not settle it, the audio and video packets are copied into a temporary
 * file that replaces the original by rename. No state is kept between calls; what they share is
 * the file itself.
 */
#include "fpp/RecordedFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <unistd.h>

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

namespace fpp
{
namespace
{
std::string errorText(int code)
{
    // av_strerror fills in a generic text for codes it does not know, so its return value is not
    // needed.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// avformat_close_input closes the file and frees the context. It wants the pointer's address,
// which here is the address of the deleter's own copy.
struct InputCloser
{
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// Freeing the packet also drops the data it still references, so an early return inside a read
// loop leaks nothing.
struct PacketFreer
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

// The texts of the container's header, as far as they were read.
void readTags(const AVFormatContext* context, std::map<std::string, std::string>* tags)
{
    const AVDictionaryEntry* tag = nullptr;
    // The empty key with AV_DICT_IGNORE_SUFFIX matches each entry, and passing the previous entry
    // continues after it. Tags already in the map are overwritten by the same key, otherwise kept.
    while ((tag = av_dict_get(context->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        (*tags)[tag->key] = tag->value;
}

// A file that cannot be read as media gives its header's texts (tags) and
// whether it ends before its first packet (endsEarly) where it gets that far.
Input openInput(const std::string& path, std::string* error,
                std::map<std::string, std::string>* tags = nullptr, bool* endsEarly = nullptr)
{
    AVFormatContext* context = nullptr;
    AVDictionary* options = nullptr;
    // Limits FFmpeg to local files, so a container that refers to other addresses cannot make it
    // open a network connection.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&context, path.c_str(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (opened < 0)
    {
        *error = errorText(opened);
        return nullptr;
    }
    // Owned only from here on: a failed avformat_open_input has already freed the context itself.
    Input input(context);
    const int found = avformat_find_stream_info(context, nullptr);
    if (found < 0)
    {
        *error = errorText(found);
        if (tags)
            readTags(context, tags);
        // An end of file here means that the header was accepted but the data stopped before the
        // streams could be described; other errors leave the flag false.
        if (endsEarly)
            *endsEarly = found == AVERROR_EOF;
        return nullptr;
    }
    return input;
}
// FLV states its length in the "duration" entry of its opening metadata
// tag, which its writer sets at the end: overwritten in place, the repair
// needs no room on the disk.
bool patchFlvDuration(const std::string& path, std::int64_t durationUs)
{
    // Opening for both in and out neither creates nor empties the file, so the bytes around the
    // patched value stay as they are.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> head(65536);
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(file.gcount()));
    // A file shorter than 64 KiB sets the end and fail bits on the read above; without clearing
    // them the later seek and write would do nothing.
    file.clear();
    if (head.size() < 13 || std::memcmp(head.data(), "FLV", 3) != 0)
        return false;
    // The entry as FLV stores it: a two-byte name length (8), the name, and the type byte 0 for a
    // number. The literal is split because "\x08d" would be read as one longer hex escape.
    static const char key[] = "\x00\x08"
                              "duration\x00";
    // The array has 12 bytes with the terminating zero of the literal; the key is the first 11,
    // its own last zero included.
    const std::size_t keySize = sizeof(key) - 1;
    auto at = std::search(head.begin(), head.end(), key, key + keySize);
    // The eight bytes of the number must also lie inside the part read, or the write could run
    // past the entry or lengthen the file.
    if (at == head.end() || static_cast<std::size_t>(head.end() - at) < keySize + 8)
        return false;
    const double seconds = static_cast<double>(durationUs) / 1e6;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    char value[8];
    // The number is a big-endian double: the highest byte goes first. 10 seconds is
    // 0x4024000000000000, so the file gets 40 24 and six zero bytes.
    for (int i = 0; i < 8; ++i)
        value[i] = static_cast<char>((bits >> (56 - 8 * i)) & 0xff);
    file.seekp(static_cast<std::streamoff>(at - head.begin() + keySize));
    file.write(value, sizeof value);
    // Flushed before the state is tested, so that a write the disk refuses counts as a failure.
    file.flush();
    return static_cast<bool>(file);
}

// The bytes of an FLV file up to the end of its last whole tag (header,
// data and the size field after it); -1 when the file is not FLV.
std::int64_t wholeFlvBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return -1;
    const std::int64_t size = static_cast<std::int64_t>(file.tellg());
    unsigned char header[11];
    file.seekg(0);
    if (size < 13 || !file.read(reinterpret_cast<char*>(header), 9) || std::memcmp(header, "FLV", 3) != 0)
        return -1;
    // The header states its own size, big-endian, in bytes 5 to 8. With the usual 9, the first tag
    // starts at 9 + 4 = 13, after the first size field.
    const std::int64_t headerSize =
        (std::int64_t(header[5]) << 24) | (header[6] << 16) | (header[7] << 8) | header[8];
    std::int64_t whole = headerSize + 4;
    if (whole > size)
        return std::min<std::int64_t>(size, headerSize);
    // Hops from tag to tag by their stated sizes without reading the data. With whole at 13 and a
    // data size of 100 the tag ends at 13 + 11 + 100 + 4 = 128; in a file of 120 bytes it is torn
    // and whole stays 13.
    while (whole + 11 <= size)
    {
        file.seekg(whole);
        if (!file.read(reinterpret_cast<char*>(header), 11))
            break;
        // The low five bits hold the tag type; the bits above them are flags.
        const int type = header[0] & 0x1f;
        const std::int64_t dataSize = (header[1] << 16) | (header[2] << 8) | header[3];
        const std::int64_t end = whole + 11 + dataSize + 4;
        // Audio, video and script data; anything else is no tag of ours.
        if ((type != 8 && type != 9 && type != 18) || end > size)
            break;
        whole = end;
    }
    return whole;
}

// Whether the file holds no more than the start of an FLV header: no byte,
// a part of the signature, or the signature and no whole tag after it.
bool endsInFlvHeader(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    const std::int64_t size = static_cast<std::int64_t>(file.tellg());
    char start[3] = {};
    file.seekg(0);
    if (size > 0 && !file.read(start, static_cast<std::streamsize>(std::min<std::int64_t>(size, 3))))
        return false;
    // Compares only as many bytes as the file has. For an empty file that is zero bytes, which
    // counts as equal, so it is taken as a header barely begun.
    if (std::memcmp(start, "FLV", static_cast<std::size_t>(std::min<std::int64_t>(size, 3))) != 0)
        return false;
    constexpr std::int64_t HeaderAndFirstSize = 13; // the 9-byte header and the size field after it
    return size < HeaderAndFirstSize || wholeFlvBytes(path) <= HeaderAndFirstSize;
}
} // namespace

// A stated length of 10.0 s against 10.4 s read is within the threshold and passes; 10.6 s is not.
// Torn bytes or no stated length call for a repair whatever the difference.
bool RecordedFile::Content::needsRepair() const
{
    return holdsVideo() &&
           (tornBytes > 0 || statedUs < 0 || std::llabs(statedUs - videoUs) > RepairThresholdUs);
}

RecordedFile::Content RecordedFile::read(const std::string& path)
{
    Content content;
    Input input = openInput(path, &content.error, &content.tags, &content.endsBeforeMedia);
    if (!input)
    {
        content.endsInHeader = endsInFlvHeader(path);
        return content;
    }
    content.readable = true;
    readTags(input.get(), &content.tags);
    // A missing or zero duration leaves statedUs at -1, which needsRepair() takes as a reason of
    // its own.
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        content.statedUs = input->duration;
    const std::int64_t whole = wholeFlvBytes(path);
    // For a file that is not FLV wholeFlvBytes() gives -1 and tornBytes stays 0.
    if (whole >= 0)
    {
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        content.tornBytes = std::max<std::int64_t>(0, static_cast<std::int64_t>(file.tellg()) - whole);
    }
    // Start values that the first counted packet replaces. Minimum and maximum are kept because
    // packets come in decoding order, which need not be the order of display.
    std::int64_t firstUs = INT64_MAX;
    std::int64_t lastStartUs = INT64_MIN;
    std::int64_t lastEndUs = INT64_MIN;
    PacketPtr packet(av_packet_alloc());
    // Read up to the end or the first unreadable byte.
    while (av_read_frame(input.get(), packet.get()) >= 0)
    {
        const AVStream* stream = input->streams[packet->stream_index];
        const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && ts != AV_NOPTS_VALUE &&
            !(packet->flags & AV_PKT_FLAG_CORRUPT))
        {
            const std::int64_t start = av_rescale_q(ts, stream->time_base, AV_TIME_BASE_Q);
            const std::int64_t end = av_rescale_q(ts + packet->duration, stream->time_base, AV_TIME_BASE_Q);
            ++content.videoPackets;
            firstUs = std::min(firstUs, start);
            lastStartUs = std::max(lastStartUs, start);
            lastEndUs = std::max(lastEndUs, end);
        }
        // The packet is reused, so its data must be released in each round, also for packets that
        // were not counted.
        av_packet_unref(packet.get());
    }
    if (content.videoPackets > 0)
    {
        // Packets without a duration last one frame: the mean step.
        const std::int64_t frameUs =
            content.videoPackets > 1 ? (lastStartUs - firstUs) / (content.videoPackets - 1) : 0;
        content.videoUs = std::max(lastEndUs, lastStartUs + frameUs) - firstUs;
    }
    return content;
}

bool RecordedFile::repair(const std::string& path, std::string* error)
{
    {
        const std::int64_t whole = wholeFlvBytes(path);
        // For a file that is not FLV whole is -1 and nothing is cut. read() leaves tornBytes at 0
        // when the file cannot be opened as media, so such a file is not shortened either.
        if (whole > 0 && read(path).tornBytes > 0 && ::truncate(path.c_str(), static_cast<off_t>(whole)) != 0)
        {
            *error = std::string("the torn last packet could not be cut off: ") + std::strerror(errno);
            return false;
        }
        // Read again after the cut, so that the length written below is that of the packets still
        // in the file.
        const Content content = read(path);
        // The patch counts only if a fresh read() agrees with it; otherwise control falls through
        // to the full copy.
        if (content.holdsVideo() && patchFlvDuration(path, content.videoUs) && !read(path).needsRepair())
            return true;
    }
    std::string why;
    Input input = openInput(path, &why);
    if (!input)
    {
        *error = "unreadable: " + why;
        return false;
    }
    // Beside the original, hence in the same directory, so that the rename at the end can replace
    // it in one step.
    const std::string temporary = path + ".repair";
    // The format is guessed from the original name, because the ".repair" ending tells nothing
    // about the container.
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    AVFormatContext* output = nullptr;
    if (!format || avformat_alloc_output_context2(&output, format, nullptr, temporary.c_str()) < 0)
    {
        *error = "no muxer for the file";
        return false;
    }
    // Closes the file before freeing the context, which does not close it. Closing writes out
    // buffered data, so its failure turns a successful copy into a failed one.
    auto closeOutput = [&output](bool written)
    {
        if (output->pb)
            written = avio_closep(&output->pb) >= 0 && written;
        avformat_free_context(output);
        output = nullptr;
        return written;
    };
    // Maps input stream to output stream; -1 marks streams that are neither audio nor video and
    // are left out of the copy.
    std::vector<int> streamMap(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i)
    {
        const AVCodecParameters* codecpar = input->streams[i]->codecpar;
        if (codecpar->codec_type != AVMEDIA_TYPE_VIDEO && codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream* stream = avformat_new_stream(output, nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, codecpar) < 0)
        {
            closeOutput(false);
            *error = "stream copy failed";
            return false;
        }
        // Zero lets the muxer choose the tag that suits its container.
        stream->codecpar->codec_tag = 0;
        // Only a wish: writing the header may change it, which is why packets are rescaled to the
        // output stream's value.
        stream->time_base = input->streams[i]->time_base;
        streamMap[i] = stream->index;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int result = avio_open2(&output->pb, temporary.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (result >= 0)
        result = avformat_write_header(output, nullptr);
    PacketPtr packet(av_packet_alloc());
    while (result >= 0 && av_read_frame(input.get(), packet.get()) >= 0)
    {
        const int target = streamMap[static_cast<std::size_t>(packet->stream_index)];
        if (target >= 0 && !(packet->flags & AV_PKT_FLAG_CORRUPT))
        {
            // Must come before stream_index is replaced, as the index still names the input stream
            // here.
            av_packet_rescale_ts(packet.get(), input->streams[packet->stream_index]->time_base,
                                 output->streams[target]->time_base);
            packet->stream_index = target;
            packet->pos = -1;
            // A packet the muxer refuses (out of order) is left out; an
            // output that cannot be written ends the repair.
            if (av_write_frame(output, packet.get()) < 0 && output->pb->error < 0)
                result = output->pb->error;
        }
        av_packet_unref(packet.get());
    }
    // The trailer completes the container, so it is written only when nothing failed before.
    if (result >= 0)
        result = av_write_trailer(output);
    const bool written = closeOutput(result >= 0);
    // The original stays untouched until the copy is complete and closed; a failure removes the
    // temporary file instead.
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        *error = "the copy could not be written: " + (result < 0 ? errorText(result) : std::string("rename"));
        return false;
    }
    return true;
}
} // namespace fpp
