/*
 * Opens a URL through a new input context for each call and turns a refusal or a std::exception
 * into an error line and false.
 */
#include "vexoDMS/helper/Vexo_Reader3pImpl.h"

#include "vexoDMS/helper/LogLine.h"

#include "fpp/InputFormatContext.h"
#include "fpp/Utils.h"

namespace Corvane
{
Vexo_Reader3pImpl::~Vexo_Reader3pImpl()
{
    LogLine line;
    line.sink = &LogLine::warningSink;
    line << VEXO_WHO << "killing " << fpp::utils::masked_locator(m_url);
    m_url.clear();
    m_context.reset();
}

bool Vexo_Reader3pImpl::open(std::string url, int timeoutMs)
{
    m_url = std::move(url);
    // Replaces the context of an earlier open(), so the time-out and the protocol list are set
    // anew, both before the context opens.
    m_context = std::make_shared<fpp::InputFormatContext>(m_url);
    // The time-out can only be shortened: if the context's own were 10000, then 3000 would be
    // taken, while 0 or 20000 would leave 10000.
    if (timeoutMs > 0 && timeoutMs < m_context->openingTimeout())
        m_context->setOpeningTimeout(timeoutMs);
    if (!m_protocolWhitelist.empty())
        m_context->setProtocolWhitelist(m_protocolWhitelist);
    try
    {
        if (m_context->open({}))
            return true;
    }
    catch (const std::exception& e)
    {
        ErrorLogLine() << VEXO_WHO << "opening " << fpp::utils::masked_locator(m_url)
                       << " failed: " << e.what();
        return false;
    }
    ErrorLogLine() << VEXO_WHO << "opening " << fpp::utils::masked_locator(m_url) << " failed";
    return false;
}
} // namespace Corvane
