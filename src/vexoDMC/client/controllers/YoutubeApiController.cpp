/*
 * Calls the YouTube and OAuth services over HTTP and reports every outcome as a JSON object with a
 * "status" field. exchange sends a request and waits, errorResult shapes a network failure, and
 * readAnswer checks that the body is a JSON object. channelListRequest combines the two public
 * requests: it asks for the channel list, refreshes the access token on failure and asks again.
 * Waiting runs a local event loop, so timers and other non-input events are handled during a call.
 */
#include "vexoDMC/client/controllers/YoutubeApiController.h"

#include "vexoDMC/ClientStatics.h"

#include "vexoCore/JsonText.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace ClientController
{
YoutubeApiController::YoutubeApiController(QQuickItem* parent) : ControllerDesktopBase(parent) {}

YoutubeApiController::~YoutubeApiController() = default;

// The fallback serves both when no settings object exists and when the key is not set.
QString YoutubeApiController::setting(const char* key, const QString& fallback)
{
    const auto settings = SpSingleton<VexoCore::SettingsSimple>::handle();
    if (settings.isNull())
        return fallback;
    return settings->value(QString::fromLatin1(key), fallback).toString();
}

QByteArray YoutubeApiController::exchange(const QNetworkRequest& request, const QByteArray* body,
                                          int* networkError)
{
    QNetworkReply* reply = body ? m_network.post(request, *body) : m_network.get(request);
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Aborting makes the reply emit finished, so a timeout leaves the loop the same way as an
    // answer, with OperationCanceledError as the error.
    connect(&bound, &QTimer::timeout, reply, &QNetworkReply::abort);
    bound.start(m_timeoutMs);
    // A finished reply does not emit finished again, so entering the loop then would wait for a
    // signal already gone. User input is held back so that a click cannot start another call
    // inside this one.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    bound.stop();
    *networkError = static_cast<int>(reply->error());
    const QByteArray answer = reply->readAll();
    // The network manager leaves replies to the caller by default, so this one is released here,
    // after its error and body are read.
    reply->deleteLater();
    return answer;
}

bool YoutubeApiController::readAnswer(const QByteArray& answer, const QJsonObject& params,
                                      QJsonObject* result, QJsonObject* object)
{
    // Attached before parsing, so a failed result carries the caller's inner fields too. On
    // success "status" is still unset, and the calling request sets it.
    VexoCore::Utils::attachInnerFileds(params, *result);
    const QJsonDocument document = VexoCore::JsonText::parse(answer);
    if (!document.isObject())
    {
        result->insert("status", false);
        result->insert("errorMessage", QCoreApplication::translate("YoutubeApiController",
                                                                   "Youtube respond with failed format"));
        return false;
    }
    *object = document.object();
    return true;
}

// Error 5 gives status false, a result with code 5 and the text "Network error 5".
QJsonObject YoutubeApiController::errorResult(int networkError, const QJsonObject& params)
{
    QJsonObject result{
        {"status", false},
        {"result", QJsonObject{{"code", networkError}}},
        {"errorMessage",
         QCoreApplication::translate("YoutubeApiController", "Network error %1").arg(networkError)}};
    VexoCore::Utils::attachInnerFileds(params, result);
    return result;
}

QJsonObject YoutubeApiController::channelListSimpleRequest(QJsonObject params)
{
    QUrl url(setting("youtube/apiBaseUrl", VexoDesktopMediaClient::youtubeDataApiBase) + "/channels");
    QUrlQuery query;
    // QUrlQuery leaves a plus sign as it is, and a server may read that as a space; encoding first
    // turns "a+b" into "a%2Bb".
    query.addQueryItem("access_token",
                       QString::fromLatin1(QUrl::toPercentEncoding(params.value("access_token").toString())));
    query.addQueryItem("part", QString::fromLatin1(QUrl::toPercentEncoding(params.value("part").toString())));
    query.addQueryItem("mine", "true");
    url.setQuery(query);
    int error = 0;
    const QByteArray answer = exchange(QNetworkRequest(url), nullptr, &error);
    if (error != 0)
        return errorResult(error, params);
    QJsonObject result;
    QJsonObject object;
    if (!readAnswer(answer, params, &result, &object))
        return result;
    result.insert("result", object);
    // A well-formed answer can still describe an error; the object stays under "result" so that
    // the caller can read the details.
    if (object.contains("error"))
    {
        result.insert("status", false);
        result.insert("errorMessage", QCoreApplication::translate("YoutubeApiController",
                                                                  "Youtube API response contains error"));
    }
    else
    {
        result.insert("status", true);
    }
    return result;
}

QJsonObject YoutubeApiController::refreshAccessTokenRequest(QJsonObject params, int retries)
{
    QNetworkRequest request(
        QUrl(setting("youtube/oauthTokenBaseUrl", VexoDesktopMediaClient::googleOAuthBase) + "/token"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QUrlQuery form;
    for (const char* key : {"client_id", "client_secret", "refresh_token"})
        form.addQueryItem(QString::fromLatin1(key), QString::fromLatin1(QUrl::toPercentEncoding(
                                                        params.value(QLatin1String(key)).toString())));
    form.addQueryItem("grant_type", "refresh_token");
    const QByteArray body = form.query(QUrl::FullyEncoded).toUtf8();
    int error = 0;
    const QByteArray answer = exchange(request, &body, &error);
    if (error != 0)
    {
        // retries counts attempts: 1 sends once, 3 sends up to three times. Only a network error
        // is repeated; an answer in the wrong format is returned at once.
        if (retries < 2)
            return errorResult(error, params);
        return refreshAccessTokenRequest(params, retries - 1);
    }
    QJsonObject result;
    QJsonObject object;
    if (!readAnswer(answer, params, &result, &object))
        return result;
    result.insert("status", true);
    result.insert("result", object);
    return result;
}

// With retries 5 the first four rounds each do list, refresh and, if that worked, list again; the
// fifth only lists. That is at most nine list requests and four refreshes, each with its own time
// bound.
QJsonObject YoutubeApiController::channelListRequest(QJsonObject params, int retries)
{
    const QJsonObject first = channelListSimpleRequest(params);
    if (first.value("status").toBool() || retries < 2)
        return first;
    // One attempt is enough here, as the next round refreshes again.
    const QJsonObject refreshed = refreshAccessTokenRequest(
        QJsonObject{{"refresh_token", params.value("refresh_token")},
                    {"client_id", setting("youtube/apiClientId", QString())},
                    {"client_secret", setting("youtube/apiClientSecret", QString())}},
        1);
    if (refreshed.value("status").toBool())
    {
        QJsonObject again{{"access_token", refreshed.value("result").toObject().value("access_token")},
                          {"part", params.value("part")}};
        // The second request has newly built parameters, so the caller's inner fields must be
        // carried over for its answer to have them.
        VexoCore::Utils::attachInnerFileds(params, again);
        const QJsonObject second = channelListSimpleRequest(again);
        if (second.value("status").toBool())
            return second;
    }
    // The parameters go on unchanged, so the next round starts with the caller's access token, not
    // the refreshed one.
    return channelListRequest(params, retries - 1);
}
} // namespace ClientController
