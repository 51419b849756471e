#include "vexoCore/ErrorText.h"

#include <QList>
#include <QRegularExpression>

#ifndef CORVANE_SOURCE_ROOT
#define CORVANE_SOURCE_ROOT ""
#endif
#ifndef CORVANE_SOURCE_FROM_BUILD
#define CORVANE_SOURCE_FROM_BUILD ""
#endif

namespace VexoCore
{
namespace
{
// A location at the front: the source file (no spaces), "::", the function
// (its signature may hold spaces, parentheses and "::"), " line: " and the
// number, then an optional "." and the spaces before the message.
const QRegularExpression& leadingLocation()
{
    static const QRegularExpression re(R"(^\S+\.(?:cpp|h|hpp|cc)::.*? line: \d+[.,]?\s*)");
    return re;
}

const QRegularExpression& pointerCheck()
{
    static const QRegularExpression re(R"(^'[^']*', line: '\d+' descriptions: '(.*)'\.?$)");
    return re;
}

// The source root as the compiler saw it (absolute, or relative to the build
// folder where the compiler runs), each as the pattern that finds it where a
// file that names a location begins: at the start of the text or after a
// space, quote or parenthesis.
const QList<QRegularExpression>& sourceRootPatterns()
{
    static const QList<QRegularExpression> patterns = []
    {
        QList<QRegularExpression> list;
        for (const char* root : {CORVANE_SOURCE_ROOT, CORVANE_SOURCE_FROM_BUILD})
        {
            QString text = QString::fromUtf8(root);
            if (text.isEmpty())
                continue;
            if (!text.endsWith('/'))
                text += '/';
            list << QRegularExpression(
                QString(R"((^|[\s'"(])%1(?=\S+\.(?:cpp|h|hpp|cc)::))").arg(QRegularExpression::escape(text)));
        }
        return list;
    }();
    return patterns;
}
} // namespace

QString ErrorText::messageOf(const QString& text)
{
    QString message = text.trimmed();
    for (;;)
    {
        const QRegularExpressionMatch pointer = pointerCheck().match(message);
        if (pointer.hasMatch())
        {
            message = pointer.captured(1).trimmed();
            continue;
        }
        const QRegularExpressionMatch located = leadingLocation().match(message);
        if (!located.hasMatch() || located.capturedLength() == 0)
            break;
        message = message.mid(located.capturedLength()).trimmed();
        // An exception text quoted in a caught-exception line.
        if (message.startsWith(QLatin1String("exception, ")))
        {
            const int from = message.indexOf(QLatin1String("description: '"));
            if (from < 0)
                break;
            message = message.mid(from + 14);
            if (message.endsWith(QLatin1String("'.")))
                message.chop(2);
        }
    }
    return withoutStatement(message);
}

QString ErrorText::withoutStatement(const QString& text)
{
    const int query = text.indexOf(QLatin1String("lastQuery: '"));
    if (query < 0)
        return text;
    QString head = text.left(query).trimmed();
    if (head.endsWith('.') || head.endsWith(','))
        head.chop(1);
    static const QLatin1String errorMark("', lastError: '");
    const int at = text.indexOf(errorMark, query);
    QString error = at < 0 ? QString() : text.mid(at + errorMark.size());
    const int values = error.lastIndexOf(QLatin1String("paramValuesString: ("));
    if (values >= 0)
        error.truncate(values);
    // PostgreSQL quotes the statement's line under its message.
    const int line = error.indexOf(QLatin1String("\nLINE "));
    if (line >= 0)
        error.truncate(line);
    error = error.trimmed();
    while (error.endsWith(',') || error.endsWith('\''))
        error.chop(1);
    error = error.trimmed();
    return error.isEmpty() ? head : head + ": " + error;
}

QString ErrorText::relativeSourcePaths(const QString& text)
{
    if (!text.contains(QLatin1String("::")))
        return text;
    QString result = text;
    for (const QRegularExpression& pattern : sourceRootPatterns())
        result.replace(pattern, QStringLiteral("\\1"));
    return result;
}
} // namespace VexoCore
