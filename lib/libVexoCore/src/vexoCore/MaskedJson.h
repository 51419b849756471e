#pragma once
// Writes the compact JSON text of messages for log lines with every secret
// masked as SecretMask describes (secret keys' values become "***", URL
// user-info is removed), directly from the messages without copying them.
// With a limit the text is built only up to that many bytes: once the text is
// longer, nothing more is looked at and text() cuts it at a character
// boundary. Up to the cut the text equals QJsonDocument's compact form of the
// masked value. One writer per text, on one thread; owned by its caller.
#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace VexoCore
{
class MaskedJson
{
public:
    static constexpr int NoLimit = -1;

    explicit MaskedJson(int limit = NoLimit);

    // A top-level array written element by element: "[" a "," b ... "]".
    void beginArray();
    void element(const QJsonObject& object);
    void endArray();

    void write(const QJsonValue& value);

    // True once the text went beyond the limit (later writes do nothing).
    bool full() const { return m_limit >= 0 && m_out.size() > m_limit; }
    // The text, at most limit bytes of whole UTF-8 characters; cut tells
    // whether anything was left out.
    QByteArray text(bool* cut = nullptr) const;

    // Shorthands for one object: the whole masked text, or its first bytes.
    static QByteArray objectText(const QJsonObject& object, int limit = NoLimit, bool* cut = nullptr);

private:
    void writeObject(const QJsonObject& object);
    void writeArray(const QJsonArray& array);
    void writeString(const QString& text);
    void writeNumber(const QJsonValue& value);
    bool isSecretKey(const QString& key);
    void put(char c) { m_out.append(c); }

    int m_limit;
    int m_topCount = 0;
    QByteArray m_out;
    QHash<QString, bool> m_secretKeys;
};
} // namespace VexoCore
