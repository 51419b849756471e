#pragma once
// Adds the owner reference "rstIdOwner" (to the owner table, CASCADE on
// delete and update) to the model under construction.
// Thread and owner: as ModelHelperBase.
#include "vexoModel/model/ModelHelperBase.h"

namespace VexoModel
{
class RstIdOwnerAttachedFieldModelHelper : public ModelHelperBase
{
public:
    explicit RstIdOwnerAttachedFieldModelHelper(ModelBase* model);
    RstIdOwnerAttachedFieldModelHelper(const RstIdOwnerAttachedFieldModelHelper& other) = default;
    RstIdOwnerAttachedFieldModelHelper& operator=(const RstIdOwnerAttachedFieldModelHelper& other) = default;
};
} // namespace VexoModel
