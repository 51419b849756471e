#include "vexoServerController/controller/baseControllers/SignInPlaces.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/serverNetwork/SignInDelays.h"
#include "vexoModel/model/SignInPlaceModel.h"
#include "vexoServerController/controller/baseControllers/SignInPlaceWrites.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <exception>

namespace ServerController
{
namespace
{
QString table()
{
    return QString::fromLatin1(VexoModel::SignInPlaceModel::TableName);
}

QString newToken()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex());
}

// False when the sign's user is gone (removed while it signed in): a
// place is stored only for a user that exists, in one statement, so that
// none outlives the removal of its user.
bool storePlace(VexoCore::DBSimple* db, const QString& sign, const QString& place, qint64 at)
{
    const QMap<QString, QVariant> params{{":sign", sign}, {":place", place}, {":at", at}};
    QSqlQuery updated = db->execUpdate(
        QString("UPDATE %1 SET lastSignIn = :at, dtUpdate = :at WHERE sign = :sign AND place = :place")
            .arg(table()),
        params);
    if (updated.numRowsAffected() <= 0)
    {
        QSqlQuery inserted =
            db->execUpdate(QString("INSERT INTO %1 (sign, place, lastSignIn, dtUpdate, dtInsert) "
                                   "SELECT :sign, :place, :at, :at, :at WHERE EXISTS (SELECT 1 FROM users "
                                   "WHERE sign = :sign)")
                               .arg(table()),
                           params);
        if (inserted.numRowsAffected() <= 0)
            return false;
    }
    // The sign's longest unused places beyond its share go.
    db->execUpdate(QString("DELETE FROM %1 WHERE sign = :sign AND id NOT IN (SELECT id FROM %1 WHERE "
                           "sign = :sign ORDER BY lastSignIn DESC, id DESC LIMIT %2)")
                       .arg(table())
                       .arg(VexoCore::SignInDelays::KnownPlacesPerSign),
                   {{":sign", sign}});
    return true;
}
} // namespace

bool SignInPlaces::store(VexoCore::DBSimple* db, const QString& sign, const QString& place, qint64 at)
{
    return storePlace(db, sign, place, at);
}

void SignInPlaces::load(VexoCore::DBSimple* db, const std::string& logName)
{
    QSqlQuery query = db->execSelect(QString("SELECT sign, place, lastSignIn FROM %1").arg(table()), {});
    int loaded = 0;
    while (query.next())
    {
        VexoCore::SignInDelays::instance().loadKnown(query.value(0).toString(), query.value(1).toString(),
                                                     query.value(2).toLongLong());
        ++loaded;
    }
    VexoCore::Log::info(logName, QString("Places that signed in before: %1 read").arg(loaded));
}

QString SignInPlaces::succeeded(VexoCore::DBSimple* db, const std::string& logName, const QString& sign,
                                const QString& origin, const QString& password, bool asksToken,
                                const QString& sentToken)
{
    VexoCore::SignInDelays& delays = VexoCore::SignInDelays::instance();
    // The token the client sent stays its own while the sign knows it.
    QString token;
    QString device;
    if (asksToken)
    {
        token = sentToken;
        device = VexoCore::SignInDelays::devicePlace(token);
        if (device.isEmpty() || !delays.knows(sign, device))
        {
            token = newToken();
            device = VexoCore::SignInDelays::devicePlace(token);
        }
    }
    const QStringList places = delays.succeeded(sign, origin, password, device);
    if (places.isEmpty() || db == nullptr)
        return token;
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    // Behind the places of the sign that wait already.
    if (SignInPlaceWrites::waiting(sign) && SignInPlaceWrites::defer(sign, places, at))
        return token;
    int stored = 0;
    try
    {
        // The sign-in waits only briefly for the database when what it does
        // not take meanwhile can be stored later, from a thread of its own.
        const VexoCore::DBSimple::LockWait brief(
            db, SignInPlaceWrites::accepting() ? StoreLockWaitMs : VexoCore::DBSimple::LockWaitMs);
        for (const QString& place : places)
        {
            if (!store(db, sign, place, at))
            {
                // Its user was removed meanwhile: nothing of it stays known.
                delays.forgetSign(sign);
                return QString();
            }
            ++stored;
        }
    }
    catch (const std::exception& e)
    {
        if (SignInPlaceWrites::defer(sign, places.mid(stored), at))
            return token;
        VexoCore::Log::warn(
            logName, QString("%1. The places that signed in to '%2' were not stored (they are "
                             "known until the server stops): %3")
                         .arg(VEXO_LOCATION, VexoCore::Log::peerValue(sign), QString::fromUtf8(e.what())));
    }
    return token;
}
} // namespace ServerController
