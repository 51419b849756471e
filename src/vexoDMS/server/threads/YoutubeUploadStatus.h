#pragma once
// The YouTube columns that an upload job reports to the owner while it runs:
// one field of the owner's "youtubeSettings" row (pushed as
// "youtubeSettings_srSetFieldValue"), and the upload status of an archive row
// (pushed as "archive_srUpdated"). Each call writes only its own column, on a
// worker connection of its own.
// Thread: any (the upload job's).
#include <QString>
#include <QVariant>

namespace Corvane
{
// False when the owner has no row or the save fails.
bool updateYoutubeSettingsField(const QVariant& idOwner, const QString& field, const QVariant& value);
bool updateYoutubeStatus(const QVariant& idOwner, const QString& status);
// False when the archive row is missing or the save fails.
bool updateArchiveYoutubeStatus(const QVariant& idOwner, const QVariant& archiveId, const QString& status);
} // namespace Corvane
