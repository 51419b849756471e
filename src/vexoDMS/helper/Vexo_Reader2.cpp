/*
 * Forwards its calls to an implementation object made with the reader, which keeps the stream
 * context out of the class's header.
 */
#include "vexoDMS/helper/Vexo_Reader2.h"

#include "vexoDMS/helper/Vexo_Reader3pImpl.h"

#include <QtGlobal>

namespace Corvane
{
Vexo_Reader2::Vexo_Reader2() : m_impl(std::make_shared<Vexo_Reader3pImpl>()) {}

Vexo_Reader2::~Vexo_Reader2()
{
    qDebug("================== ~Vexo_Reader2");
}

void Vexo_Reader2::setProtocolWhitelist(std::string whitelist)
{
    // Has to come before open(), which hands the list to its context.
    m_impl->setProtocolWhitelist(std::move(whitelist));
}

bool Vexo_Reader2::open(std::string url, int timeoutMs)
{
    return m_impl->open(std::move(url), timeoutMs);
}
} // namespace Corvane
