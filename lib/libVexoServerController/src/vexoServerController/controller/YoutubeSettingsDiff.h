#pragma once
// The live-stream columns of a YouTube settings update: the stored row
// beside the request's "values". A column counts as changed when "values"
// holds it with a value that, converted to the stored value's type, differs;
// the effective value is the one in "values" when present, else the stored
// one. A plain value object, used inside one update on its thread.
#include <QJsonObject>
#include <QString>
#include <QVariant>

namespace ServerController
{
class ControllerBase;

class YoutubeSettingsDiff
{
public:
    YoutubeSettingsDiff(const ControllerBase& stored, const QJsonObject& values);

    bool isChanged(const QString& column) const;

    QVariant isStreamDeviceOnYoutube() const;
    QVariant rstIDStreamDevice() const;
    QString serverURL() const;
    QString streamKey() const;

private:
    QVariant effective(const QString& column) const;

    const ControllerBase& m_stored;
    QJsonObject m_values;
};
} // namespace ServerController
