/*
 * Describes the table of places where a sign has signed in, one row for each pair of sign and
 * place; the pair is fixed and only lastSignIn is meant to change.
 */
#include "vexoModel/model/SignInPlaceModel.h"

namespace VexoModel
{
SignInPlaceModel::SignInPlaceModel() : ModelBase(QString::fromLatin1(TableName))
{
    addField("sign", FieldDescr(FieldProprties::NotUpdated, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::Text, true, QVariant()));
    addField("place", FieldDescr(FieldProprties::NotUpdated, QString(), QString())
                          .setSimpleSqlDescr(SqlFldType::Text, true, QVariant()));
    addField("lastSignIn", FieldDescr(FieldProprties::Plain, QString(), QString())
                               .setSimpleSqlDescr(SqlFldType::BigInt, true, 0));
    // "UNIQUE" is a mark on the index, not a column. The pair has to be unique, not each part:
    // sign A may have places X and Y, but a second row for A and X is refused, so a repeated
    // sign-in must update the row.
    appendTblIndex({"sign", "place", "UNIQUE"});
}
} // namespace VexoModel
