#include "RowWriteJournal.h"

#include "vexoCore/JsonText.h"
#include "vexoCore/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace Corvane
{
RowWriteJournal::RowWriteJournal(const QString& dbFolder)
    : m_path(QDir::cleanPath(dbFolder + "/" + QLatin1String(FileName)))
{
}

bool RowWriteJournal::exists() const
{
    m_onDisk = QFileInfo::exists(m_path);
    return m_onDisk;
}

bool RowWriteJournal::save(const QJsonArray& entries, QString* error)
{
    if (entries.isEmpty())
    {
        if (!m_onDisk)
            return true;
        if (QFile::exists(m_path) && !QFile::remove(m_path))
        {
            if (error)
                *error = QString("the journal '%1' could not be removed").arg(m_path);
            return false;
        }
        m_onDisk = false;
        return true;
    }
    // Written beside the old content and put in place at once: a crash
    // leaves the old journal or the new one, never a part of one.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || !VexoCore::PrivateFiles::restrictToOwner(file))
    {
        file.cancelWriting();
        if (error)
            *error = QString("the journal '%1' could not be written: %2").arg(m_path, file.errorString());
        return false;
    }
    file.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    if (!file.commit())
    {
        if (error)
            *error = QString("the journal '%1' could not be written: %2").arg(m_path, file.errorString());
        return false;
    }
    m_onDisk = true;
    return true;
}

QJsonArray RowWriteJournal::load(QString* error) const
{
    QFile file(m_path);
    if (!file.exists())
    {
        m_onDisk = false;
        return QJsonArray();
    }
    m_onDisk = true;
    if (!file.open(QIODevice::ReadOnly))
    {
        if (error)
            *error = QString("the journal '%1' could not be read: %2").arg(m_path, file.errorString());
        return QJsonArray();
    }
    QString parseError;
    const QJsonDocument document = VexoCore::JsonText::parse(file.readAll(), &parseError);
    if (!document.isArray())
    {
        if (error)
            *error = QString("the journal '%1' is not readable: %2")
                         .arg(m_path, parseError.isEmpty() ? QString("no list of writes") : parseError);
        return QJsonArray();
    }
    return document.array();
}
} // namespace Corvane
