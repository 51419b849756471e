/*
 * Turns service calls into text lines that a test can compare, kept in call order behind a mutex
 * because callers and reader are on different threads. The recorded calls do no further work and
 * report success or the preset Telegram result, while jobs and folder queries go on to the
 * program's own code.
 */
#include "FakeProgramServices.h"

#include "vexoDMS/ServerServices.h"
#include "vexoDMS/jobs/JobThreads.h"

#include <QJsonDocument>

namespace
{
// QJsonObject keeps its keys sorted, so equal parameters give the same text whatever order they
// were inserted in: b=1, a=2 becomes {"a":2,"b":1}.
QString compact(const QJsonObject& params)
{
    return QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
}
} // namespace

void FakeProgramServices::record(const QString& call)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_calls << call;
}

QStringList FakeProgramServices::calls() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The copy is made under the lock, so the test can walk through it while further calls are
    // being recorded.
    return m_calls;
}

void FakeProgramServices::stopServer(const QString& reason)
{
    record("stopServer " + reason);
}

bool FakeProgramServices::beginCameraSearch(const QString& searchUuid, const QJsonObject& params,
                                            std::shared_ptr<void>)
{
    record("beginCameraSearch " + searchUuid + " " + compact(params));
    return true;
}

bool FakeProgramServices::stopCameraSearch(const QString& searchUuid, const QJsonObject& params)
{
    record("stopCameraSearch " + searchUuid + " " + compact(params));
    return true;
}

void FakeProgramServices::testCameraSource(const QString& source, int timeoutMs, std::shared_ptr<void>)
{
    record("testCameraSource " + source + " " + QString::number(timeoutMs));
}

bool FakeProgramServices::startJob(const QString& name, std::function<void()> job)
{
    return Corvane::JobThreads::instance().start(name, std::move(job));
}

bool FakeProgramServices::runTelegramHelper(const QStringList& args, const QVariant& idOwner, const QVariant&)
{
    // The owner comes before the arguments: owner 7 with arguments "a" and "b" gives
    // "runTelegramHelper 7 a b".
    record("runTelegramHelper " + idOwner.toString() + " " + args.join(' '));
    return m_telegramResult;
}

QStringList FakeProgramServices::serverFolders() const
{
    return Corvane::ServerServices().serverFolders();
}
