#pragma once
// A picture of a known person for face recognition (table "images", registered as "image").
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelBase.h"
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/RstIdOwnerAttachedFieldModelHelper.h"

namespace VexoModelDesktopMedia
{
class ImageModel : public VexoModel::ModelBase, public VexoModel::RstIdOwnerAttachedFieldModelHelper
{
public:
    ImageModel();
    ImageModel(const ImageModel& other) = default;
    ImageModel& operator=(const ImageModel& other) = default;
    ~ImageModel() override = default;

    class Factory : public VexoModel::ModelFactoryOf<ImageModel>
    {
    };
};
} // namespace VexoModelDesktopMedia
