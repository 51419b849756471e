#pragma once
// The one way to parse JSON text that comes from outside the process
// (connection frames, UDP datagrams, files written by other programs).
// Qt's parser never frees what it built for a repeated member name whose value
// is an object or an array, so a peer could grow our memory without bound with
// small compressed frames. This routine first scans the text, in linear time
// and without building anything, and refuses a text in which any object repeats
// a member name before Qt's parser sees it; such a text fails like any other
// malformed text. Otherwise the result is Qt's own.
// Static functions only; any thread.
#include "vexoCore/JsonShape.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <string>
#include <string_view>

namespace VexoCore
{
class JsonText
{
public:
    // Deepest nesting of objects and arrays that Qt's parser accepts.
    static constexpr int MaxDepth = 1024;

    // The document of the text, or a null document when the text does not
    // parse, repeats a member name in an object or nests deeper than
    // MaxDepth; then error (when given) holds the reason, else it is emptied.
    static QJsonDocument parse(const QByteArray& text, QString* error = nullptr);
    // The same, refusing first, without building anything, a text past one
    // of the bounds (values at any depth, nesting, top-level elements).
    static QJsonDocument parse(const QByteArray& text, QString* error, const JsonShape::Bounds& bounds);

    // The reason text of a repeated member name.
    static QString repeatedMemberNameText();

    // The text of a string as written between its quotes, its escapes read
    // as the parser reads them, in UTF-8 (an escaped surrogate pair as its
    // one code point); for comparing a value without parsing its document.
    // False for an escape the parser refuses.
    static bool decodeString(std::string_view written, std::string& text);
};
} // namespace VexoCore
