#pragma once
// Storage settings of one user ("storageSettings").
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/RstIdOwnerAttachedFieldModelHelper.h"
#include "vexoModel/model/SettingsBaseModel.h"

namespace VexoModelDesktopMedia
{
class StorageSettingsModel : public SettingsBaseModel, public VexoModel::RstIdOwnerAttachedFieldModelHelper
{
public:
    StorageSettingsModel();
    StorageSettingsModel(const StorageSettingsModel& other) = default;
    StorageSettingsModel& operator=(const StorageSettingsModel& other) = default;
    ~StorageSettingsModel() override = default;

    void createSysRecords(VexoCore::DBSimple* db) override;

    class Factory : public VexoModel::ModelFactoryOf<StorageSettingsModel>
    {
    };
};
} // namespace VexoModelDesktopMedia
