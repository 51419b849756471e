/*
 * Uploads a video by running a helper program once per step: session hands over the tokens, upload
 * the video path and a JSON request. Both write their data to a temporary file that must outlive
 * the run, then call _exec. That runs the helper in the owner's working folder, forwards its
 * status file as progress while it runs, and finally looks for a result file. The helper uses that
 * file for errors, so a normal exit without one is success.
 */
#include "vexoDMS/server/threads/youtubeUploader.h"

#include "vexoDMS/ServerStatics.h"
#include "vexoDMS/helper/LogLine.h"
#include "vexoDMS/helper/TempExchangeFiles.h"
#include "vexoDMS/helper/jsonCleaner.h"
#include "vexoDMS/jobs/HelperRun.h"

#include "vexoCore/JsonText.h"
#include "vexoCore/MaskedJson.h"
#include "vexoCore/PrivateFiles.h"
#include "vexoCore/SecretMask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTextStream>

namespace Corvane
{
namespace
{
constexpr int kStatusPollMs = 500;

// The working folder is made one level deep: its parent holds the program.
void makeWorkFolder(const QString& folder)
{
    // cleanPath drops a trailing slash first; otherwise path() would return the folder itself:
    // "a/b/" becomes "a/b", whose parent is "a". If the parent is missing, nothing is created.
    if (QFileInfo(QFileInfo(QDir::cleanPath(folder)).path()).isDir())
        VexoCore::PrivateFiles::ensurePrivateDir(folder);
}
} // namespace

youtubeUploader::youtubeUploader(std::string ownerFolder) : m_ownerFolder(std::move(ownerFolder)) {}

QString youtubeUploader::workFolder() const
{
    // cleanPath removes a trailing slash, so one is added back: _exec appends the status file's
    // name directly to this text.
    return QDir::cleanPath(applicationDirPrefix() + QString::fromStdString(youtubeHelperDir) +
                           QString::fromStdString(m_ownerFolder)) +
           "/";
}

QString youtubeUploader::programPath()
{
    return QDir::cleanPath(applicationDirPrefix() + QString::fromStdString(youtubeHelperPath));
}

std::string youtubeUploader::sessionText(const QString& accessToken, const QString& refreshToken)
{
    // errorText looks up "accessToken" and "refresh_token" in m_session to mask the tokens, so
    // these names must stay the same in both places.
    const QJsonObject session{
        {"accessToken", accessToken}, {"refresh_token", refreshToken}, {"token_type", "Bearer"}};
    return QJsonDocument(session).toJson(QJsonDocument::Compact).toStdString();
}

std::string youtubeUploader::privacyText(int privacyType)
{
    switch (privacyType)
    {
    case 2:
        return "public";
    case 3:
        return "private";
    // Any value other than 2 or 3 ends up unlisted, so an unknown setting never makes a video
    // public.
    default:
        return "unlisted";
    }
}

std::string youtubeUploader::title(const QDateTime& localTime, const std::string& text)
{
    const QDate day = localTime.date();
    const QTime time = localTime.time();
    // Hour and minute, then day, month and year: 9:05 on 3 July 2024 gives "09-05 03.07.2024".
    const QString when = QString::asprintf("%02d-%02d %02d.%02d.%04d", time.hour(), time.minute(), day.day(),
                                           day.month(), day.year());
    return youtubeTitlePrefix + when.toStdString() + ": " + text;
}

QJsonObject youtubeUploader::request(const std::string& privacy, const std::string& title)
{
    const QString titleText = QString::fromStdString(title);
    return QJsonObject{{"CategoryId", "28"},
                       {"desc", titleText + QString::fromStdString(youtubeDescriptionSuffix)},
                       {"privacy", QString::fromStdString(privacy)},
                       {"tags", youtubeTags()},
                       {"title", titleText}};
}

bool youtubeUploader::session()
{
    jsonCleaner sessionFile(newTempFilePath());
    // The tokens: owner-only before they are written.
    if (!VexoCore::PrivateFiles::writePrivateFile(sessionFile.qPath(), QByteArray::fromStdString(m_session)))
    {
        ErrorLogLine() << VEXO_WHO << "can't write the session file " << sessionFile.path();
        return false;
    }
    // _exec returns only after the run is over, so sessionFile is still in scope while the helper
    // reads it.
    return _exec({"session", sessionFile.qPath()});
}

bool youtubeUploader::upload(std::string filePath, std::string text)
{
    const std::string uploadTitle = title(QDateTime::currentDateTime(), text);
    jsonCleaner requestFile(newTempFilePath());
    const QByteArray content = QJsonDocument(request(m_privacy, uploadTitle)).toJson(QJsonDocument::Indented);
    if (!VexoCore::PrivateFiles::writePrivateFile(requestFile.qPath(), content))
    {
        ErrorLogLine() << VEXO_WHO << "can't write the upload request " << requestFile.path();
        return false;
    }
    return _exec({"upload", QString::fromStdString(filePath), requestFile.qPath()});
}

void youtubeUploader::reportStatus(const QString& statusPath) const
{
    QFile file(statusPath);
    // Early polls can come before the helper has written a status, so a missing file is passed
    // over silently.
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream stream(&file);
    const QString text = stream.readAll();
    // The whole text is passed on at each poll, also when it has not changed since the last one.
    if (!text.isEmpty() && progress)
        progress(text);
}

QString youtubeUploader::errorText(const QJsonValue& error) const
{
    // A missing member is written as null.
    VexoCore::MaskedJson writer;
    writer.write(error.isUndefined() ? QJsonValue(QJsonValue::Null) : error);
    QString text = QString::fromUtf8(writer.text());
    // The tokens are also replaced by value, because the helper may quote them inside a free
    // message text.
    const QJsonObject session = VexoCore::JsonText::parse(QByteArray::fromStdString(m_session)).object();
    for (const char* key : {"accessToken", "refresh_token"})
    {
        const QString token = session.value(key).toString();
        // An empty search text matches at every position, so replacing it would scatter the mask
        // through the whole message.
        if (!token.isEmpty())
            text.replace(token, VexoCore::SecretMask::Mask);
    }
    return text;
}

bool youtubeUploader::_exec(QStringList args)
{
    jsonCleaner result(newTempFilePath());
    // The result path goes ahead of the command: {"session", file} becomes {result, "session",
    // file}.
    args.prepend(result.qPath());

    const QString folder = workFolder();
    makeWorkFolder(folder);
    // A status left by an earlier run would be reported as this run's.
    const QString statusPath = folder + "status";
    QFile::remove(statusPath);

    HelperRun run(programPath(), args);
    run.setWorkingFolder(folder);
    run.setPollMs(kStatusPollMs);
    // Capturing this is fine because run() below blocks until the helper is done and run is local
    // to this call.
    run.setTick([this, statusPath] { reportStatus(statusPath); });
    const HelperRun::Result outcome = run.run();

    // Stays true only for a normal exit. A crashed or stopped run does not return at once, since
    // the helper may have left an error text worth logging.
    bool ended = true;
    switch (outcome.outcome)
    {
    case HelperRun::Outcome::NotStarted:
        ErrorLogLine() << VEXO_WHO << "can't find " << youtubeHelperPath;
        return false;
    case HelperRun::Outcome::Crashed:
        ErrorLogLine() << VEXO_WHO << "the helper program crashed";
        ended = false;
        break;
    case HelperRun::Outcome::Stopped:
    case HelperRun::Outcome::TimedOut:
        ErrorLogLine() << VEXO_WHO << "the helper program was ended before it finished";
        ended = false;
        break;
    // The exit code is not looked at here; the result file decides.
    case HelperRun::Outcome::Exited:
        break;
    }

    QJsonDocument document;
    bool opened = false;
    const bool parsed = readHelperJsonFile(result.qPath(), document, &opened);
    // Without a result file the way the run ended is the answer.
    if (!opened)
        return ended;
    if (parsed && document.isObject())
        ErrorLogLine() << VEXO_WHO << errorText(document.object().value("error")).toStdString();
    else
        ErrorLogLine() << VEXO_WHO << "invalid error json " << result.path();
    // A result file means failure even after a normal exit, whether or not its content could be
    // read.
    return false;
}
} // namespace Corvane
