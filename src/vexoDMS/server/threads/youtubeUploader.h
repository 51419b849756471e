#pragma once
// One upload of one owner's event clip to the owner's YouTube channel through
// the external helper program: a session check with the stored OAuth tokens,
// then the upload of the file with its title, description, tags and privacy.
// Everything passes through arguments and files: the session file and the
// upload request (owner-only exchange files, removed before and after each
// run), the result file the program writes only on failure, and the "status"
// file in the owner's working folder, whose text goes to the progress
// callback while the program runs.
// Thread: the upload job's; made, used and dropped there. Owner: the job.
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace Corvane
{
class youtubeUploader
{
public:
    explicit youtubeUploader(std::string ownerFolder);

    // Called with each non-empty status text while the program runs.
    std::function<void(const QString&)> progress;

    void setSession(std::string session) { m_session = std::move(session); }
    void setPrivacy(std::string privacy) { m_privacy = std::move(privacy); }

    // Writes the session file and runs the session check; true on success.
    bool session();
    // Writes the upload request (text: the title's part after ": ") and runs
    // the upload; true on success.
    bool upload(std::string filePath, std::string text);
    // One run of the program with the result file's path put in front of the
    // arguments. A run that leaves a result file fails; so does one that
    // could not start, crashed, or was ended by the server's stop.
    bool _exec(QStringList args);

    // The session text: {"accessToken", "refresh_token", "token_type": "Bearer"}, compact.
    static std::string sessionText(const QString& accessToken, const QString& refreshToken);
    // 2 "public", 3 "private", anything else "unlisted".
    static std::string privacyText(int privacyType);
    // The title prefix, the time as "hh-mm dd.MM.yyyy", ": " and the text.
    static std::string title(const QDateTime& localTime, const std::string& text);
    // The upload request for the privacy and title.
    static QJsonObject request(const std::string& privacy, const std::string& title);

    // The owner's working folder (with a final "/") and the program file.
    QString workFolder() const;
    static QString programPath();

private:
    void reportStatus(const QString& statusPath) const;
    // The error of a result file, for the log: secret members and the
    // owner's tokens masked.
    QString errorText(const QJsonValue& error) const;

    std::string m_privacy = "unlisted";
    std::string m_session = "not set";
    std::string m_ownerFolder;
};
} // namespace Corvane
