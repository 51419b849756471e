#pragma once
// Error texts for two readers. Located texts (VEXO_LOCATION, VEXO_THROW, the
// pointer checks) carry the source file, the function signature and the
// line: the log keeps them, with the file named relative to the source tree;
// an answer to a client carries only the message. Static only; any thread.
#include <QString>

namespace VexoCore
{
class ErrorText
{
public:
    // The message of an error text without the locations in front of it:
    // "<file>::<function> line: <n>. text" and "<file>::<function> line: <n>
    // text" give "text" (repeatedly, for texts located twice), and the
    // pointer check's "'<accessor>', line: '<n>' descriptions: '<text>'."
    // gives "<text>". A text without a location is returned trimmed.
    // Database errors lose their statement and bound values (kept for the
    // log) and keep the database's own words (see withoutStatement).
    static QString messageOf(const QString& text);

    // A database error text ("... error. lastQuery: '<statement>', lastError:
    // '<error>' ... paramValuesString: (<values>)") as "... error: <error>",
    // without the lines of the statement that PostgreSQL quotes; any other
    // text unchanged.
    static QString withoutStatement(const QString& text);

    // The text with every source file that names a location ("<file>::")
    // given relative to the source tree, as the log writes it.
    static QString relativeSourcePaths(const QString& text);
};
} // namespace VexoCore
