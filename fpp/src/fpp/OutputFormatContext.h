#pragma once
// A container or transport opened for writing: an FLV file, an RTMP stream
// written as FLV, or an RTP session (with its SDP text). The byte stream is
// opened with the context's interrupt callback and a protocol whitelist, so
// a stalled peer cannot block the owning thread.
// Thread: one pipeline thread at a time. Owner: the recording, streaming or
// sending stage, through a std::shared_ptr; destruction closes the output.
#include "fpp/FormatContext.h"

namespace fpp
{
class OutputFormatContext : public FormatContext
{
public:
    // An empty whitelist allows the protocols the locator's kind needs:
    // "file" for paths, "rtp,udp" for rtp://, "rtmp,tcp" for rtmp://,
    // "rtmps,tcp,tls" for rtmps://.
    explicit OutputFormatContext(std::string locator, std::string protocolWhitelist = {});
    ~OutputFormatContext() override;

    void createStream(std::shared_ptr<Parameters> parameters);
    // A text the container keeps in its header (FLV: onMetaData), set
    // before the open writes the header.
    void setTag(const std::string& name, const std::string& value);
    // Asks the muxer and the byte stream to write out what they buffer;
    // throws when that fails (a full disk); nothing to do while the output
    // is not open.
    void flush();
    // The session description of the (RTP) output, without parameter sets.
    std::string sdp();

    std::string protocolWhitelist() const { return m_protocolWhitelist; }
    static std::string defaultWhitelist(const std::string& locator);

    std::string formatName() const override;

protected:
    void createContext() override;
    bool openContext(Options options) override;
    void closeContext() override;
    std::vector<std::shared_ptr<Stream>> parseFormatContext() override;
    void closeAfterFailedWrite() override;
    // RTP: a datagram that cannot be sent is dropped; the session goes on.
    bool dropsFailedPackets() const override;

private:
    bool needsFile() const;

    const AVOutputFormat* m_outputFormat = nullptr;
    std::string m_protocolWhitelist;
};
} // namespace fpp
