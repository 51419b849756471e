#pragma once
// A recording file as the archive finds it after its writer stopped without
// closing it (a crash, a power cut, a full disk): what it holds, read packet
// by packet up to the first unreadable byte, and its repair, a copy of those
// packets into a new file of the same container that then takes its place
// (the container's index and length are written at the copy's end).
// Thread: any; no state. Only local files are opened.
#include <cstdint>
#include <map>
#include <string>

namespace fpp
{
class RecordedFile
{
public:
    struct Content
    {
        // False when the file cannot be opened as media (missing, empty,
        // not a container); error then says why.
        bool readable = false;
        std::string error;
        int videoPackets = 0;
        // The video's span from its first to the end of its last packet.
        std::int64_t videoUs = 0;
        // The length the container itself states (its index or header),
        // -1 when it states none.
        std::int64_t statedUs = -1;
        // Bytes after the last whole packet (FLV: a tag cut by a write the
        // disk refused); 0 when the file ends with a whole one.
        std::int64_t tornBytes = 0;
        // The texts its header keeps (OutputFormatContext::setTag), also of
        // a file that is not readable as media past its header.
        std::map<std::string, std::string> tags;
        // Not readable as media because it ends before its first packet
        // (a writer stopped right after its header).
        bool endsBeforeMedia = false;
        // Not readable because it ends inside the header its writer began:
        // empty, or FLV without one whole tag (the writer stopped between
        // making the file and writing its header out). It holds nothing,
        // not even the texts of its header.
        bool endsInHeader = false;

        bool holdsVideo() const { return readable && videoPackets > 0; }
        // Whether players would show a length other than the one read.
        bool needsRepair() const;
    };

    static Content read(const std::string& path);
    // Cuts a torn last packet off (in place, no room needed), then writes
    // the length into the file or, where that cannot be done, copies the
    // readable packets into "<path>.repair" and renames that over the file;
    // false with *error when that fails.
    static bool repair(const std::string& path, std::string* error);

    // Repair when the stated length is off by more than this.
    static constexpr std::int64_t RepairThresholdUs = 500000;
};
} // namespace fpp
