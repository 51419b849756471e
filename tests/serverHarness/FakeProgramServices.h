#pragma once
// Test double of the program services that the request controllers reach:
// records every call as one line ("stopServer <reason>", "beginCameraSearch
// <uuid> <params>", ...) and answers runTelegramHelper with a settable
// result. Installed by ServerHarness; called from the server's threads,
// read on the test's thread.
#include "vexoServerController/controller/ProgramServices.h"

#include <atomic>
#include <mutex>

class FakeProgramServices : public ServerController::ProgramServices
{
public:
    void stopServer(const QString& reason) override;
    bool beginCameraSearch(const QString& searchUuid, const QJsonObject& params,
                           std::shared_ptr<void> slot) override;
    bool stopCameraSearch(const QString& searchUuid, const QJsonObject& params) override;
    void testCameraSource(const QString& source, int timeoutMs, std::shared_ptr<void> slot) override;
    bool runTelegramHelper(const QStringList& args, const QVariant& idOwner,
                           const QVariant& archiveId) override;
    // Run as the program runs it (a tracked job) and not recorded: the
    // calls the job makes are.
    bool startJob(const QString& name, std::function<void()> job) override;
    // The program's own answer (the harness's installation folders).
    QStringList serverFolders() const override;

    QStringList calls() const;
    void setTelegramHelperResult(bool result) { m_telegramResult = result; }

private:
    void record(const QString& call);

    mutable std::mutex m_mutex;
    QStringList m_calls;
    std::atomic<bool> m_telegramResult{true};
};
