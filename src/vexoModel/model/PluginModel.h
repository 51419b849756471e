#pragma once
// Motion-detection settings of one camera ("plugin").
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelBase.h"
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/RstIdOwnerAttachedFieldModelHelper.h"

namespace VexoModelDesktopMedia
{
class PluginModel : public VexoModel::ModelBase, public VexoModel::RstIdOwnerAttachedFieldModelHelper
{
public:
    PluginModel();
    PluginModel(const PluginModel& other) = default;
    PluginModel& operator=(const PluginModel& other) = default;
    ~PluginModel() override = default;

    void createSysRecords(VexoCore::DBSimple* db) override;

    class Factory : public VexoModel::ModelFactoryOf<PluginModel>
    {
    };
};
} // namespace VexoModelDesktopMedia
