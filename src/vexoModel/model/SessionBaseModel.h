#pragma once
// One client session of a user (table of the sessions, "userSession" in the media server).
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelBase.h"
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/RstIdOwnerAttachedFieldModelHelper.h"

namespace VexoModel
{
class SessionBaseModel : public VexoModel::ModelBase, public VexoModel::RstIdOwnerAttachedFieldModelHelper
{
public:
    SessionBaseModel();
    SessionBaseModel(const SessionBaseModel& other) = default;
    SessionBaseModel& operator=(const SessionBaseModel& other) = default;
    ~SessionBaseModel() override = default;

    class Factory : public VexoModel::ModelFactoryOf<SessionBaseModel>
    {
    };
};
} // namespace VexoModel
