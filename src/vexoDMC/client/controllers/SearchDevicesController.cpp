/*
 * Sends search requests, passes two search actions on as signals and rewrites the rows of list
 * answers. processMessage lets the base class take a message first; preprocessMessage changes the
 * shared message in place, so its other holders see the new rows too.
 */
#include "vexoDMC/client/controllers/SearchDevicesController.h"

#include "vexoCore/Utils.h"
#include "vexoModel/model/SearchDevicesModel.h"

#include <QJsonArray>

namespace ClientController
{
SearchDevicesController::SearchDevicesController(QQuickItem* parent) : ListControllerBase(parent)
{
    useOwnList(
        QStringLiteral("searchDevices"),
        [] { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::SearchDevicesModel()); });
    connectRouter(SIGNAL(searchDevicesMessage(QString, SpDto)));
}

void SearchDevicesController::trSearch(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trSearch"), mapParams);
}

bool SearchDevicesController::processMessage(const QString& action, SpDto message)
{
    if (ListControllerBase::processMessage(action, message))
        return true;
    if (action == QLatin1String("saSearch"))
        emit saSearch(*message);
    else if (action == QLatin1String("srSearch"))
        emit srSearch(*message);
    else
        return false;
    return true;
}
void SearchDevicesController::preprocessMessage(SpDto message)
{
    // A null message, another FN or entries that are no array leave here untouched.
    if (!message ||
        message->value(QStringLiteral("FN")).toString() != QLatin1String("searchDevices_saGetList") ||
        !message->value(QStringLiteral("entries")).isArray())
        return;
    const QString na = QStringLiteral("n/a");
    QJsonArray rewritten;
    for (const QJsonValue& value : message->value(QStringLiteral("entries")).toArray())
    {
        // A value that is no object becomes an empty one, so the row count stays the same.
        QJsonObject entry = value.toObject();
        // A row lacking either field keeps its login, password and ip as they came, but still gets
        // isAdd.
        if (entry.contains(QStringLiteral("source")) && entry.contains(QStringLiteral("rstIdDeviceType")))
        {
            // The conversion accepts 3 and "3" alike; a missing typeCode gives 0 and takes the URL
            // branch.
            if (entry.value(QStringLiteral("typeCode")).toVariant().toInt() == 3)
            {
                entry.insert(QStringLiteral("login"), na);
                entry.insert(QStringLiteral("password"), na);
                entry.insert(QStringLiteral("ip"), na);
            }
            else
            {
                const QJsonObject parts =
                    VexoCore::Utils::parseUrl(entry.value(QStringLiteral("source")).toString());
                entry.insert(QStringLiteral("login"), parts.value(QStringLiteral("LOGIN")).toString());
                entry.insert(QStringLiteral("password"), parts.value(QStringLiteral("PASSWORD")).toString());
                entry.insert(QStringLiteral("ip"), parts.value(QStringLiteral("IP")).toString());
            }
        }
        // Accepts a boolean, number or text: 1 and "true" give true, while 0, "0", "false" and a
        // missing isNew give false.
        entry.insert(QStringLiteral("isAdd"), entry.value(QStringLiteral("isNew")).toVariant().toBool());
        rewritten.append(entry);
    }
    // The loop worked on copies of the entries, so the new array has to replace the old one.
    message->insert(QStringLiteral("entries"), rewritten);
}
} // namespace ClientController
