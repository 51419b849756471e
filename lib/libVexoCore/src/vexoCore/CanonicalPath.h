#pragma once
// Canonical absolute paths, for deciding whether a file or folder lies inside
// another folder whatever "..", "." and symbolic links the texts hold. The
// media server's archive work (start-up removal of unfinished recordings, the
// old-file clean-up) touches files only when they lie inside the video base
// folder by this test. Static only; any thread.
#include <QString>

namespace VexoCore
{
class CanonicalPath
{
public:
    // The canonical absolute form of path: symbolic links resolved for the
    // part that exists, the missing rest appended cleaned. Empty for an
    // empty path.
    static QString of(const QString& path);

    // True when path is folder itself (with orSame) or lies below it, both
    // compared in canonical form. An empty path or folder is never inside.
    static bool isInside(const QString& path, const QString& folder, bool orSame = false);
};
} // namespace VexoCore
