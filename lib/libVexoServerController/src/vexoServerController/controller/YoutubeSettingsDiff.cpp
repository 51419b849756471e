/*
 * Answers for each column whether a request changes it and which value holds afterwards, so the
 * caller can decide before anything is stored.
 */
#include "vexoServerController/controller/YoutubeSettingsDiff.h"

#include "vexoServerController/controller/ControllerBase.h"

namespace ServerController
{
// Keeps only a reference to stored, which must outlive this object; values is copied.
YoutubeSettingsDiff::YoutubeSettingsDiff(const ControllerBase& stored, const QJsonObject& values)
    : m_stored(stored), m_values(values)
{
}

// Converting first makes a JSON number 7.0 equal a stored integer 7. A value that cannot be
// converted counts as changed.
bool YoutubeSettingsDiff::isChanged(const QString& column) const
{
    if (!m_values.contains(column))
        return false;
    const QVariant stored = m_stored.model()->value(column);
    QVariant asked = m_values.value(column).toVariant();
    if (stored.isValid() && !stored.isNull() && !asked.convert(stored.userType()))
        return true;
    return asked != stored;
}

QVariant YoutubeSettingsDiff::effective(const QString& column) const
{
    return m_values.contains(column) ? m_values.value(column).toVariant() : m_stored.model()->value(column);
}

QVariant YoutubeSettingsDiff::isStreamDeviceOnYoutube() const
{
    return effective("isStreamDeviceOnYoutube");
}

QVariant YoutubeSettingsDiff::rstIDStreamDevice() const
{
    return effective("rstIDStreamDevice");
}

QString YoutubeSettingsDiff::serverURL() const
{
    return effective("serverURL").toString();
}

QString YoutubeSettingsDiff::streamKey() const
{
    return effective("streamKey").toString();
}
} // namespace ServerController
