#pragma once
// The text a recording file's header keeps of the camera source that wrote
// it: a digest of its producer key ("ctxProducerKey", held by the source's
// devices until the next start gives them new keys), so that a start finding
// a file without a row knows whose recording it is, without the file telling
// the key itself. Static only; any thread.
#include <QCryptographicHash>
#include <QString>

#include <string>

namespace VexoStreamer
{
class RecordingTag
{
public:
    static constexpr const char* Name = "vexoSource";

    static std::string of(const QString& producerKey)
    {
        return QCryptographicHash::hash(producerKey.toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    }
};
} // namespace VexoStreamer
