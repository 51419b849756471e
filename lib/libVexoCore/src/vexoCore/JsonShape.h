#pragma once
// Measures the shape of a JSON text fed in pieces, without building
// anything: the elements of its top-level array (messages), its values at
// any depth (objects, arrays, strings and scalars; member names are not
// values) and how deep its objects and arrays nest. Says as soon as a piece
// goes past one of its bounds, so that a text can be refused before the
// rest of it is inflated or parsed. Strings are cut as Qt cuts them (a
// backslash takes the next byte with it). A value object; use on one thread.
#include <QString>
#include <vector>

namespace VexoCore
{
class JsonShape
{
public:
    struct Bounds
    {
        int maxMessages = -1;  // elements of the top-level array; 0 or below: none
        qint64 maxValues = -1; // values at any depth; 0 or below: none
        int maxDepth = -1;     // nesting of objects and arrays; 0 or below: none
    };
    enum class Verdict
    {
        Within,
        TooManyMessages,
        TooManyValues,
        TooDeep
    };

    explicit JsonShape(const Bounds& bounds);

    // Reads the next piece of the text; the verdict after it (once past a
    // bound it stays there and later pieces are not read).
    Verdict feed(const char* data, qint64 size);
    Verdict verdict() const { return m_verdict; }
    qint64 values() const { return m_values; }

    // The reason text of a verdict past a bound.
    static QString describe(Verdict verdict, const Bounds& bounds);

private:
    enum Level : char
    {
        InArray,
        ExpectName, // in an object, before a member name
        ExpectValue // in an object, after a member name
    };

    const Bounds m_bounds;
    Verdict m_verdict = Verdict::Within;
    std::vector<char> m_levels;
    qint64 m_values = 0;
    qint64 m_topCommas = 0;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_inScalar = false;
    bool m_started = false;
    bool m_topArray = false;
};
} // namespace VexoCore
