/*
 * Turns a path into an absolute one with its links resolved, even when its tail does not exist
 * yet, and compares two such paths as text to decide containment. Both sides go through the same
 * resolving step, so a folder reached through a link still matches.
 */
#include "vexoCore/CanonicalPath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace VexoCore
{
QString CanonicalPath::of(const QString& path)
{
    if (path.isEmpty())
        return QString();
    QString rest;
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Walk up to the deepest part that exists; canonicalFilePath resolves
    // its links, the missing tail is kept as written (cleaned).
    while (!existing.isEmpty())
    {
        const QFileInfo info(existing);
        if (info.exists())
        {
            const QString canonical = info.canonicalFilePath();
            if (rest.isEmpty())
                return canonical;
            return QDir::cleanPath(canonical + "/" + rest);
        }
        const int slash = existing.lastIndexOf('/');
        if (slash < 0)
            break;
        // Puts the name in front of the tail: for /a/link/x/y, with /a/link pointing to /b, this
        // gathers y, then x/y, and the result is /b/x/y.
        rest = rest.isEmpty() ? existing.mid(slash + 1) : existing.mid(slash + 1) + "/" + rest;
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
        if (existing == QLatin1String("/") && !QFileInfo(existing).exists())
            break;
    }
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool CanonicalPath::isInside(const QString& path, const QString& folder, bool orSame)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString inner = of(path);
    QString outer = of(folder);
    if (inner == outer)
        return orSame;
    // The slash ends the folder's name, so /base2/f is not inside /base; the root already ends
    // with one.
    if (!outer.endsWith('/'))
        outer += '/';
    return inner.startsWith(outer);
}
} // namespace VexoCore
