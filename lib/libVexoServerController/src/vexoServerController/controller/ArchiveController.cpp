#include "vexoServerController/controller/ArchiveController.h"

#include "vexoCore/CanonicalPath.h"
#include "vexoCore/Log.h"
#include "vexoModel/model/ArchiveModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>

namespace ServerController
{
ArchiveController::ArchiveController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::ArchiveModel()), db),
      ActionHandlerTrGetListControllerHelper(this)
{
    setControllerName("archive");
}

void ArchiveController::handleTrGetList()
{
    setOwnerEndWhereCondition();
    ActionHandlerTrGetListControllerHelper::handleTrGetList();
}

void ArchiveController::removeNotFinalRecords(const QString& videoBasePath)
{
    const QJsonArray where{
        QJsonObject{{"condition", "and"},
                    {"expressions",
                     QJsonArray{QJsonObject{
                         {"role", "final"}, {"operation", "="}, {"value", false}, {"condition", "and"}}}}}};
    QSqlQuery query(db()->sqlDb());
    dao()->entriesList(&query, {"id", "filePath"}, QJsonObject(), 0, where, QString());
    QStringList files;
    while (query.next())
        files.append(query.value("filePath").toString());
    query.finish();
    for (const QString& file : files)
    {
        if (VexoCore::CanonicalPath::isInside(file, videoBasePath))
            QFile::remove(file);
        else if (!file.isEmpty())
            VexoCore::Log::warn(
                logName(),
                QString("Unfinished recording outside the video base folder kept: '%1'").arg(file));
    }
    model()->setValue("final", false);
    dao()->deleteByField("final");
}
} // namespace ServerController
