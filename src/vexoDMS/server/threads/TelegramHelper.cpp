#include "vexoDMS/server/threads/TelegramHelper.h"

#include "vexoDMS/Bootstrap.h"
#include "vexoDMS/ServerStatics.h"
#include "vexoDMS/helper/LogLine.h"
#include "vexoDMS/helper/OwnerNotices.h"
#include "vexoDMS/helper/TempExchangeFiles.h"
#include "vexoDMS/jobs/JobThreads.h"
#include "vexoDMS/server/threads/TelegramSettingsFields.h"
#include "vexoDMS/server/threads/telegramManager.h"

#include "vexoCore/PrivateFiles.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoServerController/controller/ArchiveController.h"
#include "vexoServerController/controller/TelegramSettingsController.h"
#include "vexoServerController/controller/TelegramSettingsValues.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

namespace Corvane
{
namespace
{
constexpr int kCodePolls = 60;
constexpr std::chrono::seconds kCodePollInterval{1};
constexpr std::chrono::milliseconds kCancelWait{500};

const char* const kExchangeFiles[] = {"status", "err.json", "code.json", "codeOut.json"};

// The helper asked for the login code ("code.json"): the owner's clients are
// told, the code is awaited in the settings row and handed over in
// "codeOut.json", and the request is removed.
void answerCodeRequest(const QString& folder, const QVariant& idOwner)
{
    updateTelegramIsLinking(idOwner, false);
    updateTelegramIsNeedToConfirmCode(idOwner, true);
    const QString outPath = folder + "codeOut.json";
    QFile out(outPath);
    // Owner-only before the code goes into it.
    if (!VexoCore::PrivateFiles::ensurePrivateFile(outPath) ||
        !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ErrorLogLine() << VEXO_WHO << "can't create " << outPath.toStdString();
    const std::string code = getTelegramCodeFromDB(idOwner);
    if (!code.empty())
    {
        updateTelegramIsNeedToConfirmCode(idOwner, false);
        updateTelegramIsCodeChecking(idOwner, true);
    }
    // Indented by 4, with a final line feed.
    out.write(
        QJsonDocument(QJsonObject{{"code", QString::fromStdString(code)}}).toJson(QJsonDocument::Indented));
    out.flush();
    QFile::remove(folder + "code.json");
    out.close();
}

// A login code is good for one link: one left in the owner's row (typed
// late, or never asked for) goes with the run. Written without a notice, so
// that no client is sent the code.
void clearStoredCode(const QVariant& idOwner)
{
    try
    {
        auto db = VexoCore::openWorkerDB(Bootstrap::dbFolder());
        ServerController::TelegramSettingsController settings(db.data());
        settings.model()->setValue("rstIdOwner", idOwner);
        if (settings.dao()->getByUnique("rstIdOwner") &&
            !settings.model()->value("code").toString().isEmpty())
            settings.dao()->updateByParams("id", {{"code", QString()}});
    }
    catch (const std::exception&)
    {
        // The database error text would name the code.
        ErrorLogLine() << VEXO_WHO << "failed to clear the stored login code of owner "
                       << idOwner.toString().toStdString();
    }
}

// Whatever way an exchange ends, the owner's run is over, the link flags
// are down and no login code stays stored.
class ExchangeEnd
{
public:
    ExchangeEnd(telegramManager* manager, QVariant idOwner)
        : m_manager(manager), m_idOwner(std::move(idOwner))
    {
        m_manager->running = 1;
    }
    ~ExchangeEnd()
    {
        m_manager->running = 0;
        m_manager->cancel = false;
        updateTelegramIsLinking(m_idOwner, false);
        updateTelegramIsNeedToConfirmCode(m_idOwner, false);
        updateTelegramIsCodeChecking(m_idOwner, false);
        clearStoredCode(m_idOwner);
    }
    ExchangeEnd(const ExchangeEnd&) = delete;
    ExchangeEnd& operator=(const ExchangeEnd&) = delete;

private:
    telegramManager* m_manager;
    QVariant m_idOwner;
};
} // namespace

telegramManager* getTelegramManager(int idOwner)
{
    std::lock_guard<std::recursive_mutex> lock(telegramManagersMutex);
    std::shared_ptr<telegramManager>& entry = telegramManagers[idOwner];
    if (!entry)
        entry = std::make_shared<telegramManager>();
    return entry.get();
}

QString telegramWorkFolder(const QVariant& idOwner)
{
    return installedPath(telegramHelperDir) + "/" + QString::number(idOwner.toLongLong()) + "/";
}

QString telegramProgram()
{
    return installedPath(telegramHelperPath);
}

bool invokeTelegram(const QStringList& args, const QVariant& idOwner, const QVariant& archiveId)
{
    telegramManager* manager = getTelegramManager(idOwner.toInt());
    const bool isUnlink = args.isEmpty();
    const bool isLink = args.size() == 1;
    if (isUnlink || isLink)
    {
        // The owner's run that is exchanging (an upload, a link waiting for
        // its code) ends first.
        manager->cancel = true;
        while (manager->running == 1 && manager->cancel)
        {
            std::this_thread::sleep_for(kCancelWait);
            LogLine() << VEXO_WHO << "waiting for other process to stop...";
        }
        manager->cancel = false;
    }

    // A value that begins with "-" would reach the helper as one of its options.
    if (!ServerController::TelegramSettingsValues::areSafeHelperArguments(args))
    {
        ErrorLogLine() << VEXO_WHO << "an argument that begins with \"-\" is not handed to the helper";
        return false;
    }

    std::lock_guard<std::mutex> runLock(telegramRunMutex);
    // A run that got the lock while the server stops would only be ended again.
    if (JobThreads::instance().stopping())
        return false;
    if (isLink)
        updateTelegramIsLinking(idOwner, true);
    HelperRun run(telegramProgram(), args);
    startProcessTelegram(run, idOwner);
    const HelperRun::Result result = exchangeTelegramCode(run, idOwner, archiveId);
    if (result.outcome == HelperRun::Outcome::NotStarted)
    {
        const std::string text = "can't find " + telegramHelperPath;
        ErrorLogLine() << VEXO_WHO << text;
        // The link or unlink ends here; its flags are already down.
        if (isUnlink || isLink)
            updateTelegramStatus(idOwner, QString::fromStdString(text));
        return false;
    }
    const bool failed = parseAndDisplayErrorForTelegram(idOwner);
    if (result.outcome != HelperRun::Outcome::Exited)
    {
        // A run that did not end by itself never reports success.
        ErrorLogLine() << VEXO_WHO
                       << (result.outcome == HelperRun::Outcome::Crashed ? "helper program crashed"
                                                                         : "helper program was stopped");
        return false;
    }
    if (!failed)
    {
        if (isUnlink)
            updateTelegramIsLink(idOwner, false);
        else if (isLink)
            updateTelegramIsLink(idOwner, true);
    }
    return !failed;
}

void startProcessTelegram(HelperRun& run, const QVariant& idOwner)
{
    const QString folder = telegramWorkFolder(idOwner);
    // One level: the helper's own folder holds the program, and without it
    // the run cannot start anyway.
    if (QFileInfo(installedPath(telegramHelperDir)).isDir())
        VexoCore::PrivateFiles::ensurePrivateDir(folder);
    // Files of an earlier run would answer for this one (a stale code, a
    // stale error).
    for (const char* name : kExchangeFiles)
        QFile::remove(folder + name);
    run.setWorkingFolder(folder);
}

HelperRun::Result exchangeTelegramCode(HelperRun& run, const QVariant& idOwner, const QVariant& archiveId)
{
    telegramManager* manager = getTelegramManager(idOwner.toInt());
    const ExchangeEnd end(manager, idOwner);
    const QString folder = telegramWorkFolder(idOwner);
    run.setTick(
        [&]
        {
            if (manager->cancel)
            {
                updateTelegramStatus(idOwner, "cancelled...");
                throw std::runtime_error("external kill");
            }
            // The helper writes its status before it asks for the code: read
            // after the request was seen, the status the user has while asked
            // is the helper's (that the code was sent).
            const bool asksForCode = QFile::exists(folder + "code.json");
            readTelegramStatusFile(idOwner, archiveId);
            if (asksForCode)
                answerCodeRequest(folder, idOwner);
        });
    // Ends the program when the tick throws (its process object goes).
    const HelperRun::Result result = run.run();
    readTelegramStatusFile(idOwner, archiveId);
    return result;
}

std::string getTelegramCodeFromDB(const QVariant& idOwner)
{
    telegramManager* manager = getTelegramManager(idOwner.toInt());
    for (int poll = 0; poll < kCodePolls; ++poll)
    {
        if (manager->cancel)
        {
            updateTelegramStatus(idOwner, "cancelled...");
            throw std::runtime_error("external kill code");
        }
        if (JobThreads::instance().stopping())
            throw std::runtime_error("the server stops");
        auto db = VexoCore::openWorkerDB(Bootstrap::dbFolder());
        std::this_thread::sleep_for(kCodePollInterval);
        ServerController::TelegramSettingsController settings(db.data());
        settings.model()->setValue("rstIdOwner", idOwner);
        if (!settings.dao()->getByUnique("rstIdOwner"))
        {
            ErrorLogLine() << VEXO_WHO << "can't get ownerID";
            return std::string();
        }
        const QString code = settings.model()->value("code").toString();
        if (!code.isEmpty())
        {
            settings.dao()->updateByParams("id", {{"code", QString()}});
            return code.toStdString();
        }
    }
    ErrorLogLine() << VEXO_WHO << "timeouted getting the code";
    return std::string();
}

bool readTelegramStatusFile(const QVariant& idOwner, const QVariant& archiveId)
{
    QFile file(telegramWorkFolder(idOwner) + "status");
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Decoded as text streams do by default: a byte-order mark, else the
    // local 8-bit encoding.
    QTextStream in(&file);
    const QString text = in.readAll();
    if (text.isEmpty())
        return false;
    if (idOwner.isValid())
        updateTelegramStatus(idOwner, text);
    if (archiveId.isValid())
    {
        try
        {
            auto db = VexoCore::openWorkerDB(Bootstrap::dbFolder());
            ServerController::ArchiveController archive(db.data());
            if (!archive.dao()->getByStrictID(archiveId))
                return false;
            // Only the Telegram column: the YouTube job writes the same row.
            archive.dao()->updateByParams("id", {{"tgUploadedStatus", text}});
            multicastSrUpdatedToOwner(&archive, idOwner);
        }
        catch (const std::exception& e)
        {
            ErrorLogLine() << VEXO_WHO << e.what();
            return false;
        }
    }
    return true;
}

bool parseAndDisplayErrorForTelegram(const QVariant& idOwner)
{
    const QString path = telegramWorkFolder(idOwner) + "err.json";
    if (!QFile::exists(path))
        return false;
    QJsonDocument document;
    bool opened = false;
    const bool parsed = readHelperJsonFile(path, document, &opened);
    if (!opened)
        return false;
    if (!parsed || !document.isObject())
    {
        ErrorLogLine() << VEXO_WHO << "invalid error json " << path.toStdString();
        return true;
    }
    // The member as JSON text: a string in double quotes, a missing one null.
    const QJsonValue error = document.object().value("error");
    QByteArray text = "null";
    if (!error.isUndefined())
    {
        text = QJsonDocument(QJsonArray{error}).toJson(QJsonDocument::Compact);
        text = text.mid(1, text.size() - 2);
    }
    ErrorLogLine() << VEXO_WHO << text.toStdString();
    return true;
}
} // namespace Corvane
