#pragma once
// Telegram settings ("telegramSettings"): one row per owner. "trInfo"
// answers the requester's row with its proxy columns refreshed from the
// Telegram helper's proxy file (the proxy password masked in every answer);
// "trUpdate" checks the phone and proxy values, writes the proxy file (one
// for the whole server: only the administrator changes it; others may send
// back what they were shown), stores the row and then, for a link or
// unlink command in "values", starts the account-link job: one of the
// program's tracked jobs (ProgramServices::startJob) with its own database
// connection that runs the Telegram helper program
// through ProgramServices and reports progress in the row's "status"; a
// user runs one link job at a time, within the server's cap
// (RequestWorkCaps), and a command beyond either is refused. At
// start-up every user gets a default row and link states left by a stopped
// server are cleared.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch. Start-up builds
// one on the main thread's "MASTER" connection; the link job builds its own.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <memory>

namespace ServerController
{
class TelegramSettingsController : public ControllerBase,
                                   public ActionHandlerTrInfoControllerHelper,
                                   public ActionHandlerTrUpdateControllerHelper
{
public:
    explicit TelegramSettingsController(VexoCore::DBSimple* db);
    ~TelegramSettingsController() override = default;

    void handleTrInfo() override;
    void handleTrUpdate() override;

    // ---- start-up (main thread, "MASTER" connection); throw std::runtime_error
    void createDefaultSettingsForAllUser();
    void createDefaultSettingsForUser(const QVariant& idOwner);
    // Rows left linking, waiting for a code or checking one get those three
    // flags (and "forWhiteUpdate") false; "isLink" and "status" stay.
    void resetSettingsForAllUser();

    // ---- the helper's proxy file
    static QJsonObject readProxyFile();
    // Puts the proxy keys of the request's "values" into the file; throws
    // std::runtime_error when the file could not be written.
    void writeProxyFile();

    // ---- the account link
    // The job body: for {"values": {"phone", "linkPressed": true}} a clean-up
    // run and then a link run of the helper, for {"values": {"unlinkPressed":
    // true}} an unlink run; anything else does nothing. Ends quietly on any
    // failure. Runs on its own thread with its own database connection.
    static void linkJob(const QJsonObject& request, const QVariant& idOwner);
    // Link jobs started and not yet ended (tests wait for them).
    static int runningLinkJobs();

    // Sets one column of the owner's row on a connection of the calling
    // thread's own and pushes "telegramSettings_srSetFieldValue" with it to
    // the owner's sign; false when the owner has no row or the write fails.
    static bool updateTelegramSettingsField(const QVariant& idOwner, const QString& field,
                                            const QVariant& value);
    static bool updateTelegramStatus(const QVariant& idOwner, const QString& status);
    static bool updateTelegramCode(const QVariant& idOwner, const std::string& code);

    class Factory : public ControllerFactoryOf<TelegramSettingsController>
    {
    };

protected:
    // The proxy password shows as the mask.
    void maskAnswer(VexoCore::DTO& answer) const override;

private:
    // The request's proxy values, checked against the requester: the mask
    // keeps the stored password; a value equal to the file's is no change;
    // anyone but the administrator changing one is refused (4000).
    void checkProxyValues();

    // Starts linkJob as a tracked job of the program with a copy of the
    // request; the job holds the link slot taken for the request.
    void startLinkJob();
    // The data folder of the worker connections (SQLite).
    static QString workerDataFolder();

    // The requester's link slot, taken before a link or unlink command is
    // stored and handed to its job.
    std::shared_ptr<void> m_linkSlot;
};
} // namespace ServerController
