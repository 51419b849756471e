// Fuzz target of the core's parse routine for JSON from outside the process.
// Qt's parser leaks what it built for a repeated member name, and the leak
// checker watches every run: a text with a repeated name that slipped past the
// routine's scan shows up as a leak. A text that the routine accepts must come
// out of Qt again with the same content once written back.
#include "vexoCore/JsonText.h"

#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

using VexoCore::JsonText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    QString error;
    const QJsonDocument document = JsonText::parse(text, &error);
    if (document.isNull())
    {
        if (error.isEmpty())
            abort(); // a refusal always says why
        return 0;
    }
    if (!error.isEmpty())
        abort();
    const QByteArray written = document.toJson(QJsonDocument::Compact);
    QString again;
    // Qt's own output parses back to the same content (compared as variants:
    // Qt's member order is not stable for some names with surrogates).
    if (JsonText::parse(written, &again).toVariant() != document.toVariant())
        abort();
    return 0;
}
