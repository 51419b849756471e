#pragma once
// A source opened for reading: a network camera, a local capture device, the
// screen, a file or an FFmpeg filter source. The format is named by the
// caller or guessed from the locator. Reading returns packets stamped with
// their stream, and a packet of type EOF at the end of the source.
// Thread: one pipeline thread at a time (the reader). Owner: the reader,
// through a std::shared_ptr; destruction closes the input.
#include "fpp/FormatContext.h"

namespace fpp
{
class InputFormatContext : public FormatContext
{
public:
    explicit InputFormatContext(std::string locator, const char* formatName = nullptr);
    ~InputFormatContext() override;

    // The next packet; EOF packet at the end; throws "Cannot read source: ..."
    Packet read();

    // The protocols the open may use, FFmpeg's comma list ("file",
    // "rtsp,tcp,..."); it reaches every nested open of the demuxer. Empty
    // (the default) leaves FFmpeg's own rules: callers that open outside
    // input (cameras, uploaded paths) always set one.
    void setProtocolWhitelist(std::string whitelist) { m_protocolWhitelist = std::move(whitelist); }
    std::string protocolWhitelist() const { return m_protocolWhitelist; }

    std::string formatName() const override;

    // FFmpeg's answer to the last open (0 when it opened; a negative AVERROR
    // such as AVERROR(ECONNREFUSED) or AVERROR_HTTP_UNAUTHORIZED otherwise).
    int openError() const { return m_openError; }

protected:
    // An input has no FFmpeg context until it is opened (reading an
    // unopened one then fails in raw() instead of crashing in FFmpeg).
    void createContext() override {}
    bool openContext(Options options) override;
    void closeContext() override;
    std::vector<std::shared_ptr<Stream>> parseFormatContext() override;

private:
    void findInputFormat(const char* formatName);

    const AVInputFormat* m_inputFormat = nullptr;
    std::string m_protocolWhitelist;
    int m_openError = 0;
};
} // namespace fpp
