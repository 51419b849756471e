#include "vexoCore/JsonText.h"

#include <QJsonParseError>
#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VexoCore
{
namespace
{
enum class Scan
{
    Clean,    // no object of the text repeats a member name (Qt decides the rest)
    Repeated, // an object repeats a member name
    TooDeep   // objects and arrays nest deeper than JsonText::MaxDepth
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
        out += char(cp);
    else if (cp < 0x800)
    {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    else
    {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Reads "\uXXXX" at s[i] (s[i] is the backslash); -1 when it is not one.
int escapedUnit(std::string_view s, size_t i)
{
    if (i + 6 > s.size())
        return -1;
    if (s[i] != '\\' || s[i + 1] != 'u')
        return -1;
    int unit = 0;
    for (size_t k = i + 2; k < i + 6; ++k)
    {
        const int h = hexValue(s[k]);
        if (h < 0)
            return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// The member name between the quotes, escapes decoded, in one canonical byte
// form, so that names Qt reads as the same text compare equal: UTF-8 of the
// UTF-16 text, an escaped surrogate pair as its one code point, a lone
// surrogate as its own three bytes. Qt takes an unknown escape as the escaped
// byte itself; so do we. False for an escape Qt refuses ("\u" without four
// hexadecimal digits): Qt's parser stops there.
bool decodeName(std::string_view raw, std::string& out)
{
    out.clear();
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();)
    {
        const char c = raw[i];
        if (c != '\\')
        {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= raw.size())
            return false;
        const char e = raw[i + 1];
        switch (e)
        {
        case 'b':
            out += '\b';
            i += 2;
            continue;
        case 'f':
            out += '\f';
            i += 2;
            continue;
        case 'n':
            out += '\n';
            i += 2;
            continue;
        case 'r':
            out += '\r';
            i += 2;
            continue;
        case 't':
            out += '\t';
            i += 2;
            continue;
        case 'u':
            break;
        default:
            appendUtf8(out, char32_t(static_cast<unsigned char>(e)));
            i += 2;
            continue;
        }
        const int unit = escapedUnit(raw, i);
        if (unit < 0)
            return false;
        i += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF)
        {
            const int low = escapedUnit(raw, i);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                i += 6;
                continue;
            }
        }
        appendUtf8(out, char32_t(unit));
    }
    return true;
}

// Starts the extra entry of a name that holds a NUL: a byte that no name of a
// text Qt accepts can hold (it is not valid UTF-8).
constexpr char NulMark[] = "\xFF";

// Room for this many names stays with a thread between scans.
constexpr size_t KeptNames = 4096;

struct Level
{
    bool object;
    bool expectName;
    size_t firstName; // index of this object's first name in the name list
};

// One pass over the text. Strings are cut exactly as Qt cuts them (a backslash
// takes the next byte with it); outside strings only the structural bytes
// count, so the scan accepts more than Qt does but never less: whatever
// object Qt completes, the scan has completed and checked too. Where the
// structure breaks (a string without its end, a closing bracket of the wrong
// kind, an escape Qt refuses) Qt's parser stops as well, so the scan ends
// there and leaves the verdict to Qt.
Scan scan(std::string_view text)
{
    // The level and name lists of this thread, kept between calls so that
    // small texts cost no allocation; a large one gives its room back.
    thread_local std::vector<Level> levels;
    thread_local std::vector<std::string_view> names;
    struct Release
    {
        ~Release()
        {
            levels.clear();
            names.clear();
            if (names.capacity() > KeptNames)
                std::vector<std::string_view>().swap(names);
        }
    } release;
    // Stable storage of names with escapes or a NUL, made on first use:
    // most texts have none.
    std::optional<std::deque<std::string>> decoded;
    std::string buffer;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n)
    {
        const char c = text[i];
        switch (c)
        {
        case '"':
        {
            const size_t start = ++i;
            bool escaped = false;
            while (i < n && text[i] != '"')
            {
                if (text[i] == '\\')
                {
                    escaped = true;
                    i += 2;
                }
                else
                    ++i;
            }
            if (i >= n)
                return Scan::Clean;
            if (!levels.empty() && levels.back().object && levels.back().expectName)
            {
                const std::string_view raw = text.substr(start, i - start);
                std::string_view name = raw;
                if (escaped)
                {
                    if (!decodeName(raw, buffer))
                        return Scan::Clean;
                    if (!decoded)
                        decoded.emplace();
                    decoded->push_back(buffer);
                    name = decoded->back();
                }
                names.push_back(name);
                // Qt compares some stored names like C strings, up to the
                // first NUL, so names that hold a NUL also count as the same
                // when their parts before it are equal.
                const size_t nul = name.find('\0');
                if (nul != std::string_view::npos)
                {
                    if (!decoded)
                        decoded.emplace();
                    decoded->push_back(std::string(NulMark) + std::string(name.substr(0, nul)));
                    names.push_back(decoded->back());
                }
                levels.back().expectName = false;
            }
            ++i;
            break;
        }
        case '{':
        case '[':
            if (levels.size() >= size_t(JsonText::MaxDepth))
                return Scan::TooDeep;
            levels.push_back({c == '{', c == '{', names.size()});
            ++i;
            break;
        case '}':
        {
            if (levels.empty() || !levels.back().object)
                return Scan::Clean;
            const auto first = names.begin() + std::ptrdiff_t(levels.back().firstName);
            if (names.end() - first > 1)
            {
                std::sort(first, names.end());
                if (std::adjacent_find(first, names.end()) != names.end())
                    return Scan::Repeated;
            }
            names.erase(first, names.end());
            levels.pop_back();
            ++i;
            break;
        }
        case ']':
            if (levels.empty() || levels.back().object)
                return Scan::Clean;
            levels.pop_back();
            ++i;
            break;
        case ',':
            if (!levels.empty() && levels.back().object)
                levels.back().expectName = true;
            ++i;
            break;
        default:
            ++i;
            break;
        }
    }
    // Objects still open at the end of the text are never completed by Qt.
    return Scan::Clean;
}
} // namespace

bool JsonText::decodeString(std::string_view written, std::string& text)
{
    return decodeName(written, text);
}

QString JsonText::repeatedMemberNameText()
{
    return QStringLiteral("repeated member name in an object");
}

QJsonDocument JsonText::parse(const QByteArray& text, QString* error, const JsonShape::Bounds& bounds)
{
    JsonShape shape(bounds);
    const JsonShape::Verdict verdict = shape.feed(text.constData(), text.size());
    if (verdict != JsonShape::Verdict::Within)
    {
        if (error)
            *error = JsonShape::describe(verdict, bounds);
        return QJsonDocument();
    }
    return parse(text, error);
}

QJsonDocument JsonText::parse(const QByteArray& text, QString* error)
{
    if (error)
        error->clear();
    switch (scan(std::string_view(text.constData(), size_t(text.size()))))
    {
    case Scan::Repeated:
        if (error)
            *error = repeatedMemberNameText();
        return QJsonDocument();
    case Scan::TooDeep:
        if (error)
        {
            QJsonParseError deep;
            deep.error = QJsonParseError::DeepNesting;
            *error = deep.errorString();
        }
        return QJsonDocument();
    case Scan::Clean:
        break;
    }
    QJsonParseError parseError;
    QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError)
    {
        if (error)
            *error = parseError.errorString();
        return QJsonDocument();
    }
    return document;
}
} // namespace VexoCore
