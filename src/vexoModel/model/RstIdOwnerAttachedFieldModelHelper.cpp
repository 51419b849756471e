/*
 * Gives a model its "rstIdOwner" foreign key from within the model's own construction, so that
 * models with an owner share one definition of it.
 */
#include "vexoModel/model/RstIdOwnerAttachedFieldModelHelper.h"

#include "vexoModel/model/ModelBase.h"

#include <QObject>

namespace VexoModel
{
// The model is used at once, through addField, so its ModelBase part must be built already. The
// table name comes from tnOwner(), so the reference follows the name set for the owner table.
RstIdOwnerAttachedFieldModelHelper::RstIdOwnerAttachedFieldModelHelper(ModelBase* model)
    : ModelHelperBase(model)
{
    model->addField(
        "rstIdOwner",
        FieldDescr(FieldProprties::ForeignKey | FieldProprties::NotUpdated, ModelBase::tnOwner(), QString())
            .setRefSqlDescr(SqlReferenceRelationType::Cascade, SqlReferenceRelationType::Cascade,
                            SqlFldType::BigInt, true, 1)
            .setName(QObject::tr("Id owner")));
}
} // namespace VexoModel
