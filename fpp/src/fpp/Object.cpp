#include "fpp/Object.h"

#include <cstdint>

namespace fpp
{
std::string Object::toString() const
{
    const auto address = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(this));
    return "[" + m_name + ":" + std::to_string(address) + "]";
}

void Object::setName(const std::string& name)
{
    if (&name != &m_name)
        m_name = name;
}
} // namespace fpp
