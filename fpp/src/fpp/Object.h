#pragma once
// Root of every wrapper class: an object name (what the wrapper's logger
// prints for the object's lines) and a text dump.
// Thread: the thread that owns the derived object. Owner: the derived object.
#include <string>

namespace fpp
{
class Object
{
public:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
    virtual ~Object() = default;

    // "[" + name + ":" + the object's address as a signed decimal + "]".
    virtual std::string toString() const;

    std::string name() const { return m_name; }
    void setName(const std::string& name);

private:
    std::string m_name{"Object"};
};
} // namespace fpp
