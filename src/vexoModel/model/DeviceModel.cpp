/*
 * Extends the shared camera fields with display and stream settings for the device table, and
 * seeds that table. createSysRecords first ensures the base row, then on a first run adds two
 * example cameras whose ids are not taken yet. Each camera gets its own model, and the DAO works
 * on that same object.
 */
#include "vexoModel/model/DeviceModel.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/dao/DAO.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::DAO;
using VexoModel::ModelBase;

DeviceModel::DeviceModel() : VexoModel::DeviceBaseModel()
{
    setTblName(QStringLiteral("device"));
    // The default -1 lies outside the zero-based indexes that createSysRecords hands out.
    addField("tileIndex", FieldDescr(FieldProprties::Plain, QString(), QString())
                              .setSimpleSqlDescr(SqlFldType::Integer, false, -1));
    addField("ctxProducerKey", FieldDescr(FieldProprties::Plain, QString(), QString())
                                   .setSimpleSqlDescr(SqlFldType::Varchar, false, QVariant()));
    addField("rtpSenderConsumerKey", FieldDescr(FieldProprties::Plain, QString(), QString())
                                         .setSimpleSqlDescr(SqlFldType::Varchar, false, QVariant()));
    addField("enabled", FieldDescr(FieldProprties::Plain, QString(), QString())
                            .setSimpleSqlDescr(SqlFldType::Bool, true, true));
    addField("rotation", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Integer, true, 0));
    addField("ignoreAspectRatio", FieldDescr(FieldProprties::Plain, QString(), QString())
                                      .setSimpleSqlDescr(SqlFldType::Bool, true, true));
    addField("mirrorVertically", FieldDescr(FieldProprties::Plain, QString(), QString())
                                     .setSimpleSqlDescr(SqlFldType::Bool, true, false));
    addField("mirrorHorizontally", FieldDescr(FieldProprties::Plain, QString(), QString())
                                       .setSimpleSqlDescr(SqlFldType::Bool, true, false));
    appendTblIndex({"ctxProducerKey"});
    appendTblIndex({"rtpSenderConsumerKey"});
}

void DeviceModel::createSysRecords(VexoCore::DBSimple* db)
{
    ModelBase::createSysRecords(db);
    // A missing setting gives an invalid QVariant, and toBool turns that into false, so without
    // the setting no cameras are added.
    const bool firstRun =
        SpSingleton<VexoCore::SettingsSimple>::instance()->value("server/isFirstRun", QVariant()).toBool();
    if (!firstRun)
        return;
    struct Camera
    {
        int id;
        const char* name;
        int tileIndex;
        const char* source;
    };
    // Example cameras on the loopback address: a fresh server never reaches
    // out to a host that nobody configured.
    const Camera cameras[] = {{2, "Default camera 0", 0, "rtsp://127.0.0.1/abc"},
                              {3, "Default camera 1", 1, "rtsp://127.0.0.1:8554/live"}};
    for (const Camera& camera : cameras)
    {
        VexoCore::SharedPointerEx<ModelBase> device(new DeviceModel());
        DAO dao(device, db);
        // getByID looks up the id held by the shared model, so it has to be set first.
        device->setIdValue(camera.id);
        if (dao.getByID())
            continue;
        // Defaults must come before the values below: called later, this would reset source to
        // n/a, tileIndex to -1 and rstIdDeviceType to 1.
        device->populateDefault();
        // This is the id of a deviceType row, not its code, and that row has to exist where the
        // database enforces references.
        device->setValue("rstIdDeviceType", 2);
        device->setValue("rstIdOwner", 2);
        device->setValue("source", camera.source);
        device->setValue("deviceName", camera.name);
        device->setValue("tileIndex", camera.tileIndex);
        dao.insert();
    }
}
} // namespace VexoModelDesktopMedia
