#pragma once
// Folders and files that may hold secrets (settings, database) are created
// owner-only. Thread: any.
#include <QByteArray>
#include <QString>

class QFile;
class QFileDevice;

namespace VexoCore
{
class PrivateFiles
{
public:
    // Creates the folder (and parents) when missing and makes it 0700.
    static bool ensurePrivateDir(const QString& path);
    // Creates the file's folder (0700) and the file when missing, and makes the file 0600.
    static bool ensurePrivateFile(const QString& filePath);
    // Replaces the file's content; the file is made owner-only before
    // anything is written. False when it cannot be made or written.
    static bool writePrivateFile(const QString& filePath, const QByteArray& content);
    // Makes an open file 0600 before anything is written to it or, for a
    // QSaveFile, before its commit puts it in place.
    static bool restrictToOwner(QFileDevice& file);
    // Creates the file new, owner-only from its first byte, and opens it in
    // `file` for unbuffered writing: never through a symbolic link and never
    // a file that is there already, so that nothing planted at the path is
    // written or reused. False (and *error) when something is at the path or
    // the file cannot be made.
    static bool createNewPrivateFile(const QString& filePath, QFile& file, QString* error = nullptr);
};
} // namespace VexoCore
