#pragma once
// One recorded clip of the video archive ("archive").
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelBase.h"
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/RstIdOwnerAttachedFieldModelHelper.h"

namespace VexoModelDesktopMedia
{
class ArchiveModel : public VexoModel::ModelBase, public VexoModel::RstIdOwnerAttachedFieldModelHelper
{
public:
    ArchiveModel();
    ArchiveModel(const ArchiveModel& other) = default;
    ArchiveModel& operator=(const ArchiveModel& other) = default;
    ~ArchiveModel() override = default;

    class Factory : public VexoModel::ModelFactoryOf<ArchiveModel>
    {
    };
};
} // namespace VexoModelDesktopMedia
