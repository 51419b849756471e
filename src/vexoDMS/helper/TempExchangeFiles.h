#pragma once
// Names and folder of the temporary files through which the media server
// exchanges JSON with its external helper programs. The exchange folder is
// owner-only. Thread: any; the number counter is one process-wide atomic.
#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <string>

namespace Corvane
{
// Increments the process-wide counter (0 at start) and returns the new value as decimal text.
std::string nextTempFileNumber();
// The application directory followed by "/" (<root>/bin/ when a test moved the installation's root).
QString applicationDirPrefix();
// A path of the statics relative to the application directory (a helper
// program or its folder), resolved against applicationDirPrefix() so that the
// helpers move with a test's installation. Cleaned of "..".
QString installedPath(const std::string& relative);
// The exchange folder (application directory, "/", "../var/lib/vexoDMS/tempJSonFolder/"), made on every
// call with a single-level make-directory and kept owner-only; its parent is not created here.
QString tempJsonFolder();
// The exchange folder followed by the next counter number: never reused within one run.
std::string newTempFilePath();

// Reads a file a helper program wrote and parses it as JSON with the core's
// parse routine for outside text (a repeated member name does not parse).
// False when the file cannot be opened (`opened` false) or does not parse.
bool readHelperJsonFile(const QString& path, QJsonDocument& document, bool* opened = nullptr);
// The parse step alone.
bool parseHelperJson(const QByteArray& text, QJsonDocument& document);
} // namespace Corvane
