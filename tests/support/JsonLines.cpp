/*
 * Reads the whole file at once and parses each line that is not blank on its own, keeping the
 * file's order.
 */
#include "JsonLines.h"

#include "vexoCore/JsonText.h"

#include <QFile>

QList<QJsonObject> JsonLines::read(const QString& path)
{
    QList<QJsonObject> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            entries << VexoCore::JsonText::parse(line).object();
    return entries;
}
