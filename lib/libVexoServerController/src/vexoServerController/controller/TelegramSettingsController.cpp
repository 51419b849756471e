/*
 * Serves each user's own Telegram settings row, keeps its proxy columns in step with the shared
 * proxy file and runs account links in the background. An info request copies the file's proxy
 * values into the row before answering. An update passes its checks, takes a work slot if it is a
 * link or unlink, writes the file, stores the row and only then starts the job. The job works on
 * its own database connection and reports through the row's status and code fields. At start-up,
 * missing rows are created and leftover progress flags cleared.
 */
#include "vexoServerController/controller/TelegramSettingsController.h"

#include "vexoServerController/controller/OwnerNotices.h"
#include "vexoServerController/controller/ProgramServices.h"
#include "vexoServerController/controller/RequestWorkCaps.h"
#include "vexoServerController/controller/SettingsRowDefaults.h"
#include "vexoServerController/controller/TelegramProxyFile.h"
#include "vexoServerController/controller/TelegramSettingsValues.h"

#include "vexoCore/BootstrapBase.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SecretMask.h"
#include "vexoModel/model/TelegramSettingsModel.h"

#include <QFile>
#include <QJsonArray>
#include <QSqlQuery>
#include <atomic>
#include <stdexcept>

namespace ServerController
{
namespace
{
constexpr int NotAllowed = 4000;
constexpr int RowMissing = 14001;
constexpr int LinkRunning = 14001;
constexpr int RowVanished = 5;

// Raised and lowered only by LinkJobCount and read by runningLinkJobs(). It is atomic because jobs
// end on other threads than the ones that start them.
std::atomic<int> linkJobs{0};

// Counts a link job from its start to its end.
class LinkJobCount
{
public:
    LinkJobCount() { ++linkJobs; }
    ~LinkJobCount() { --linkJobs; }
    LinkJobCount(const LinkJobCount&) = delete;
    LinkJobCount& operator=(const LinkJobCount&) = delete;
};

enum class LinkCommand
{
    None,
    Link,
    Unlink
};

// The command of an update's "values" (and the phone of a link).
LinkCommand linkCommand(const QJsonObject& values, QString* phone)
{
    // Once both keys are present the request is a link or nothing: with an empty phone or
    // "linkPressed" false the answer is None, even if "unlinkPressed" is true as well. phone is
    // written only for Link.
    if (values.contains("phone") && values.contains("linkPressed"))
    {
        const QJsonValue number = values.value("phone");
        const QJsonValue pressed = values.value("linkPressed");
        if (!number.isString() || !pressed.isBool() || number.toString().isEmpty() || !pressed.toBool())
            return LinkCommand::None;
        *phone = number.toString();
        return LinkCommand::Link;
    }
    // Only the JSON boolean true counts; 1 or "true" does not unlink anything.
    if (values.value("unlinkPressed") == QJsonValue(true))
        return LinkCommand::Unlink;
    return LinkCommand::None;
}

const QString ProxyPass = QStringLiteral("proxyPass");

QString maskText()
{
    return QString::fromLatin1(VexoCore::SecretMask::Mask);
}

// An empty password stays empty, so the reader can still tell that none is set; any other text is
// replaced by the mask. The row is taken by value, so the caller's object keeps the real password.
QJsonObject maskedProxyPass(QJsonObject row)
{
    if (row.contains(ProxyPass) && !row.value(ProxyPass).toString().isEmpty())
        row.insert(ProxyPass, maskText());
    return row;
}

// A proxy value as text for comparison (a port as its number).
QString proxyText(const QString& key, const QJsonValue& value)
{
    // Absent, null, empty and a port of 0 all mean "none".
    if (value.isUndefined() || value.isNull())
        return QString();
    // Both sides of a comparison pass through here, so a port from the request and one from the
    // file get the same conversion before they are compared.
    const QJsonValue column =
        key == QLatin1String("port") ? TelegramSettingsValues::columnPort(value) : value;
    // A port of 8080 becomes "8080" and a port of 0 becomes empty text, equal to no port. 17
    // significant digits are enough to keep two different doubles different as text.
    if (column.isDouble())
        return key == QLatin1String("port") && column.toDouble() == 0
                   ? QString()
                   : QString::number(column.toDouble(), 'g', 17);
    return column.toVariant().toString();
}

// The proxy values of values as the row's columns hold them.
QJsonObject proxyColumns(QJsonObject values)
{
    // The port is converted only when present; inserting it regardless would add a port to updates
    // that never mentioned one.
    if (values.contains("port"))
        values.insert("port", TelegramSettingsValues::columnPort(values.value("port")));
    return values;
}
} // namespace

TelegramSettingsController::TelegramSettingsController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::TelegramSettingsModel()),
          db),
      ActionHandlerTrInfoControllerHelper(this), ActionHandlerTrUpdateControllerHelper(this)
{
    setControllerName("telegramSettings");
}

// ---- requests ---------------------------------------------------------------------------

void TelegramSettingsController::handleTrInfo()
{
    const QString where = VEXO_LOCATION;
    ActionHandlerTrInfoControllerHelper::runCheckedThen(
        where, ActionHandlerTrInfoControllerHelper::saFn,
        [this, where]
        {
            // The row must be loaded first: the updateEntry below works on this controller's
            // model, which needs the requester's row.
            if (!SettingsRowDefaults::loadOwnRow(*this, where))
                throw NotAllowed;
            // The row's proxy columns take the file's values; a file without
            // any of them leaves the row as it is.
            const QJsonObject file = readProxyFile();
            // Only the proxy keys are picked, so other keys that the file may hold do not reach
            // the row.
            QJsonObject values;
            for (const QString& key : TelegramProxyFile::keys())
                if (file.contains(key))
                    values.insert(key, file.value(key));
            if (values.isEmpty())
                return;
            // This replaces the request's "values", so the update below writes what the file holds
            // and nothing the client sent along.
            setRequestParamsValue("values", proxyColumns(values));
            updateEntry(true);
        },
        [this] { ActionHandlerTrInfoControllerHelper::handleTrInfo(); });
}

void TelegramSettingsController::handleTrUpdate()
{
    ActionHandlerTrUpdateControllerHelper::runCheckedThen(
        VEXO_LOCATION, ActionHandlerTrUpdateControllerHelper::saFn,
        [this]
        {
            // The steps run from plain checks to lasting effects: find the row, check flags and
            // values, check the proxy rights, take a slot, write the file. A throw in any check
            // leaves the file and the row untouched.
            TelegramSettingsController own(db());
            if (!SettingsRowDefaults::pinUpdateToOwnRow(*this, own))
                throw RowMissing;
            const QVariant id = model()->idValue();

            // The stored row is loaded into a separate controller, because the check needs the old
            // "isLinking" while this controller's model is kept for the update.
            TelegramSettingsController stored(db());
            if (!stored.dao()->getByStrictID(id))
                throw RowVanished;
            const QJsonObject values = requestParamValue("values").toObject();
            // Refused only when the request sets the flag and the row already has it; other
            // updates of a row that is being linked still go through.
            if (values.value("isLinking") == QJsonValue(true) && stored.model()->value("isLinking").toBool())
                throw LinkRunning;
            // Nothing is written, stored or started for a value the helper
            // program could misread.
            if (!TelegramSettingsValues::areValid(values))
                throw NotAllowed;
            checkProxyValues();
            // A link or unlink runs in the background: one per user at a
            // time, within the server's cap; beyond either nothing is stored.
            QString phone;
            if (linkCommand(values, &phone) != LinkCommand::None)
            {
                // The slot is taken before anything is written, so a refused link changes nothing.
                // It stays in m_linkSlot until startLinkJob moves it into the job; if no job
                // starts, it is given back when this controller lets it go.
                m_linkSlot = RequestWorkCaps::take(RequestWorkCaps::Kind::AccountLink, idOwner());
                if (!m_linkSlot)
                    throw NotAllowed;
            }
            // Comes after checkProxyValues, which has by then taken out the password mask. Written
            // earlier, the mask could end up in the file as the password.
            writeProxyFile();
            // The values are read from the request again because checkProxyValues has replaced
            // them. The file has received them as sent; the row gets the port in its column form.
            setRequestParamsValue("values", proxyColumns(requestParamValue("values").toObject()));
        },
        [this]
        {
            ActionHandlerTrUpdateControllerHelper::handleTrUpdate();
            // The job starts only after a successful store, so a failed update neither links nor
            // unlinks.
            if (responseParams().value("RES").toBool())
                startLinkJob();
        });
}

// ---- start-up --------------------------------------------------------------------------

void TelegramSettingsController::createDefaultSettingsForAllUser()
{
    for (const QVariant& id : SettingsRowDefaults::userIds(db()))
        createDefaultSettingsForUser(id);
}

void TelegramSettingsController::createDefaultSettingsForUser(const QVariant& idOwner)
{
    // A fresh controller for each user keeps one user's model values out of the next user's row.
    TelegramSettingsController scratch(db());
    SettingsRowDefaults::ensureRow(scratch, idOwner, "telegramSettingsController");
}

// No link job survives a restart of the program, so rows still marked as linking or waiting for a
// code are set back. A leftover "isLinking" would make handleTrUpdate refuse the user's next link.
void TelegramSettingsController::resetSettingsForAllUser()
{
    const auto flag = [](const QString& role) {
        return QJsonObject{{"role", role}, {"operation", "="}, {"value", true}, {"condition", "or"}};
    };
    // Picks the rows in which at least one of the three flags is true; the others are not written.
    const QJsonArray where{QJsonObject{
        {"condition", "and"},
        {"expressions", QJsonArray{flag("isLinking"), flag("isCodeChecking"), flag("isNeedToConfirmCode")}}}};
    QSqlQuery query(db()->sqlDb());
    dao()->entriesList(&query, QStringList{"id"}, QJsonObject(), 0, where, QString());
    // The ids are collected before the first update, so the table is not changed while the query
    // is still being read.
    QVariantList ids;
    while (query.next())
        ids.append(query.value(0));

    for (const QVariant& id : ids)
    {
        // One controller serves all rows: each round sets a new id and the same four values, so
        // nothing of the previous row is carried over.
        model()->setIdValue(id);
        appendRequestParams(VexoCore::DTO{{"values", QJsonObject{{"isLinking", false},
                                                                 {"isCodeChecking", false},
                                                                 {"isNeedToConfirmCode", false},
                                                                 {"forWhiteUpdate", false}}}});
        try
        {
            updateEntry(true);
        }
        catch (int code)
        {
            throw std::runtime_error(
                QString("%1. Failed to telegramSettingsController.updateEntry.Error code: '%2'. ")
                    .arg(VEXO_LOCATION)
                    .arg(code)
                    .toStdString());
        }
    }
}

// ---- proxy file ------------------------------------------------------------------------

QJsonObject TelegramSettingsController::readProxyFile()
{
    return TelegramProxyFile::read();
}

void TelegramSettingsController::writeProxyFile()
{
    const QJsonObject values = requestParamValue("values").toObject();
    bool proxy = false;
    // One proxy key is enough to rewrite the file. Without any, merge still runs when the file is
    // missing and creates it with an empty object.
    for (const QString& key : TelegramProxyFile::keys())
        proxy = proxy || values.contains(key);
    // Nothing to change, and nobody else's file to rewrite.
    if (!proxy && QFile::exists(TelegramProxyFile::path()))
        return;
    // The throw ends the update before the row is stored, so the row does not get proxy values
    // that the file failed to take.
    if (!TelegramProxyFile::merge(values))
        throw std::runtime_error(QString("Failed to write the Telegram proxy file '%1'")
                                     .arg(TelegramProxyFile::path())
                                     .toStdString());
}

void TelegramSettingsController::checkProxyValues()
{
    // Works on a copy of the values; the request changes only at the end, when every check has
    // passed.
    QJsonObject values = requestParamValue("values").toObject();
    // The mask stands for the stored password.
    if (values.value(ProxyPass) == QJsonValue(maskText()))
        values.remove(ProxyPass);
    const QJsonObject file = readProxyFile();
    // Only the administrator may change the shared proxy. Other users may send the values back
    // unchanged, as a form that submits all its fields does.
    const bool admin = requesterIsAdmin();
    // Another user's password is never compared with (an answer that told
    // a right guess from a wrong one would give it away): the mask, or the
    // empty text while none is set, which the info answer shows anyway.
    if (!admin && values.contains(ProxyPass))
    {
        // Passes only if both the sent and the stored password are empty. With a password set, any
        // unmasked text from a non-administrator is refused, the right one included, so the
        // answers do not differ.
        if (!proxyText(ProxyPass, values.value(ProxyPass)).isEmpty() ||
            !proxyText(ProxyPass, file.value(ProxyPass)).isEmpty())
            throw NotAllowed;
        values.remove(ProxyPass);
    }
    for (const QString& key : TelegramProxyFile::keys())
    {
        if (!values.contains(key))
            continue;
        // If the file has port 1080, a non-administrator's 1080 is dropped from the update and
        // 1081 is refused, while the administrator's 1081 stays in and reaches the file.
        const bool same = proxyText(key, values.value(key)) == proxyText(key, file.value(key));
        if (!same && !admin)
            throw NotAllowed;
        // What is already there is left alone (the row keeps the file's value).
        if (same && !admin)
            values.remove(key);
    }
    // For a non-administrator no proxy key is left by now, so writeProxyFile leaves an existing
    // file alone. An administrator's values stay, apart from a masked password.
    setRequestParamsValue("values", values);
}

void TelegramSettingsController::maskAnswer(VexoCore::DTO& answer) const
{
    // The password can appear twice in an answer: in the row under "entry" and in the echoed
    // request under "requestParams". Both have to be masked.
    if (answer.value("entry").isObject())
        answer.insert("entry", maskedProxyPass(answer.value("entry").toObject()));
    QJsonObject request = answer.value("requestParams").toObject();
    if (request.value("values").isObject())
    {
        request.insert("values", maskedProxyPass(request.value("values").toObject()));
        // value() returned a copy, so the masked object must be put back; changing request alone
        // would leave the answer as it was.
        answer.insert("requestParams", request);
    }
}

// ---- account link ----------------------------------------------------------------------

int TelegramSettingsController::runningLinkJobs()
{
    return linkJobs.load();
}

QString TelegramSettingsController::workerDataFolder()
{
    return VexoCore::BootstrapBase::rootFolder() + "/var/lib/vexoDMS";
}

void TelegramSettingsController::startLinkJob()
{
    // An update without a link or unlink command starts nothing.
    if (!m_linkSlot)
        return;
    // The job gets its own copies of the request and the owner, because it can outlive this
    // controller.
    const QJsonObject request(requestParams());
    const QVariant owner = idOwner();
    // Counted before the job is handed over, so a job that still waits to run is included in
    // runningLinkJobs(). The count and the slot live in the job's captures and are given back when
    // the last copy of the job goes, even if linkJob throws.
    auto count = std::make_shared<LinkJobCount>();
    // One of the program's tracked jobs: the orderly stop waits for it
    // within its bound (its helper runs end when the stop begins).
    ProgramServices::installed()->startJob("Telegram account link",
                                           [request, owner, count, slot = std::move(m_linkSlot)]
                                           {
                                               try
                                               {
                                                   linkJob(request, owner);
                                               }
                                               catch (...)
                                               {
                                                   // The job reports only through the row, its
                                                   // pushes and its log line.
                                               }
                                           });
}

void TelegramSettingsController::linkJob(const QJsonObject& request, const QVariant& idOwner)
{
    QString phone;
    // The command is worked out again from the copied request by the same function that decided
    // about the slot, so both come to the same result.
    const LinkCommand command = linkCommand(request.value("values").toObject(), &phone);
    if (command == LinkCommand::None)
        return;

    // A Qt SQL connection may be used only in the thread that opened it, so the job opens its own
    // instead of using the request's.
    auto db = VexoCore::openWorkerDB(workerDataFolder());
    TelegramSettingsController settings(db.data());
    settings.model()->setValue("rstIdOwner", idOwner);
    // idOwner is captured by reference, which holds because the lambda is used only inside this
    // call.
    const auto helper = [&idOwner](const QStringList& args)
    { return ProgramServices::installed()->runTelegramHelper(args, idOwner, QVariant()); };

    updateTelegramStatus(idOwner, "waiting...");
    if (command == LinkCommand::Unlink)
    {
        updateTelegramStatus(idOwner, "unlink...");
        // A helper run without arguments is the unlink. A failure is only logged, and the row is
        // still pushed to the owner below.
        if (!helper(QStringList()))
            VexoCore::Log::get("main")->critical(
                "{}", QString("TelegramSettingsController::linkJob() unlink failure").toStdString());
    }
    else
    {
        updateTelegramStatus(idOwner, "clean...");
        // A link starts with the same argument-less run as an unlink, so the old link is cleared
        // first. Its result is not checked: the link is tried either way.
        helper(QStringList());
        updateTelegramStatus(idOwner, "link...");
        // The stored code is emptied before the helper runs with the phone number, so a code from
        // an earlier attempt is not taken for the new one.
        updateTelegramCode(idOwner, std::string());
        helper(QStringList{TelegramSettingsValues::normalisedPhone(phone)});
    }
    // The row is read again after the helper's run, so the push carries the last status and code.
    // If the row has gone meanwhile, nothing is sent.
    if (settings.dao()->getByUnique("rstIdOwner"))
        OwnerNotices::multicastSrUpdatedToOwner(&settings, idOwner);
}

bool TelegramSettingsController::updateTelegramSettingsField(const QVariant& idOwner, const QString& field,
                                                             const QVariant& value)
{
    try
    {
        // Each call opens its own connection and controller, so it depends on no request and can
        // be used from a background job.
        auto db = VexoCore::openWorkerDB(workerDataFolder());
        TelegramSettingsController settings(db.data());
        settings.model()->setValue("rstIdOwner", idOwner);
        // The row must be loaded before the write: the update below finds it by the "id" this
        // lookup puts in the model. An owner without a row gives false, and no row is created.
        if (!settings.dao()->getByUnique("rstIdOwner"))
            return false;
        settings.setSign(OwnerNotices::userSign(db.data(), idOwner));
        settings.setUseThreadSendMode(false);
        // Only this column: a concurrent request's other columns stay.
        settings.dao()->updateByParams("id", {{field, value}});
        // Follows the write, so clients are told of the field only once the database has taken it;
        // if the write throws, nothing is sent.
        settings.srSetFieldValue(field);
        return true;
    }
    catch (const std::exception& e)
    {
        // A database error text names the values it tried to write: never the login code's.
        VexoCore::Log::error("main", QString("%1. Failed to write '%2' of owner '%3'%4")
                                         .arg(VEXO_LOCATION, field, idOwner.toString(),
                                              field == QLatin1String("code")
                                                  ? QString()
                                                  : QString(": ") + QString::fromUtf8(e.what())));
        return false;
    }
}

bool TelegramSettingsController::updateTelegramStatus(const QVariant& idOwner, const QString& status)
{
    return updateTelegramSettingsField(idOwner, "status", status);
}

bool TelegramSettingsController::updateTelegramCode(const QVariant& idOwner, const std::string& code)
{
    // An empty code is written like any other value, which is how linkJob clears the field.
    return updateTelegramSettingsField(idOwner, "code", QString::fromStdString(code));
}
} // namespace ServerController
