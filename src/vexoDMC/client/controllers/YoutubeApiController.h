#pragma once
// Synchronous calls to the YouTube channel list and the OAuth token refresh,
// for the YouTube settings page to read the linked channel's name. Each call
// blocks its caller in a local event loop until the answer arrives or the
// request's time bound (requestTimeoutMs, 15 s by default) ends it, which
// counts as a failed request. The service addresses and the controller's
// OAuth client are read from the client's settings ("youtube/apiBaseUrl",
// "youtube/oauthTokenBaseUrl", "youtube/apiClientId",
// "youtube/apiClientSecret"), never written; the addresses default to the
// client's base addresses (ClientStatics.h), the client's id and secret to empty.
// Parameters are percent-encoded; no token or secret is logged.
// Thread: GUI. Owner: the QML engine.
#include "vexoClientController/controller/ControllerDesktopBase.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrlQuery>

class QNetworkRequest;

namespace ClientController
{
class YoutubeApiController : public ControllerDesktopBase
{
    Q_OBJECT
    Q_PROPERTY(int requestTimeoutMs READ requestTimeoutMs WRITE setRequestTimeoutMs)
public:
    explicit YoutubeApiController(QQuickItem* parent = nullptr);
    ~YoutubeApiController() override;

    int requestTimeoutMs() const { return m_timeoutMs; }
    void setRequestTimeoutMs(int ms) { m_timeoutMs = ms; }

    Q_INVOKABLE QJsonObject channelListSimpleRequest(QJsonObject params);
    Q_INVOKABLE QJsonObject refreshAccessTokenRequest(QJsonObject params, int retries = 1);
    Q_INVOKABLE QJsonObject channelListRequest(QJsonObject params, int retries = 5);

private:
    // Sends (a GET without a body, else a form POST) and waits within the
    // bound; *networkError is set to the reply's error (0 for none).
    QByteArray exchange(const QNetworkRequest& request, const QByteArray* body, int* networkError);
    static QJsonObject errorResult(int networkError, const QJsonObject& params);
    // The provider's answer as an object; false (and result says why) when it is none.
    static bool readAnswer(const QByteArray& answer, const QJsonObject& params, QJsonObject* result,
                           QJsonObject* object);
    static QString setting(const char* key, const QString& fallback);

    QNetworkAccessManager m_network;
    int m_timeoutMs = 15000;
};
} // namespace ClientController
