/*
 * Extends the device fields of DeviceBaseModel with what a search finds out about a camera. The
 * property of each field decides its life: Plain for state and isNew, NotUpdated for num and
 * picture, NotStored for the address, the sign-in data and the isAdd mark.
 */
#include "vexoModel/model/SearchDevicesModel.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::ModelBase;

SearchDevicesModel::SearchDevicesModel() : VexoModel::DeviceBaseModel()
{
    // Set after the base constructor has run, so this name holds over one given there.
    setTblName(QStringLiteral("searchDevices"));
    addField("state", FieldDescr(FieldProprties::Plain, QString(), QString())
                          .setSimpleSqlDescr(SqlFldType::Integer, false, QVariant())
                          .setName(QStringLiteral("State")));
    // NotStored here and on login and password: a model read back from the table comes without
    // them, and the caller has to fill them in again. Making one of them Plain would start writing
    // it to the database.
    addField("ip", FieldDescr(FieldProprties::NotStored, QString(), QString())
                       .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                       .setName(QStringLiteral("Ip address")));
    addField("login", FieldDescr(FieldProprties::NotStored, QString(), QString())
                          .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                          .setName(QStringLiteral("Login")));
    addField("password", FieldDescr(FieldProprties::NotStored, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                             .setName(QStringLiteral("Password")));
    addField("num", FieldDescr(FieldProprties::NotUpdated, QString(), QString())
                        .setSimpleSqlDescr(SqlFldType::BigInt, false, QVariant())
                        .setName(QStringLiteral("Num")));
    addField("picture", FieldDescr(FieldProprties::NotUpdated, QString(), QString())
                            .setSimpleSqlDescr(SqlFldType::Varchar, false, QVariant())
                            .setName(QStringLiteral("Picture")));
    // Unlike isAdd below, which also starts as false, this mark is stored with the row and so
    // outlives the model object.
    addField("isNew", FieldDescr(FieldProprties::Plain, QString(), QString())
                          .setSimpleSqlDescr(SqlFldType::Bool, false, false)
                          .setName(QStringLiteral("New")));
    // A mark on the object in memory; it is lost when the row is loaded into another model.
    addField("isAdd", FieldDescr(FieldProprties::NotStored, QString(), QString())
                          .setSimpleSqlDescr(SqlFldType::Bool, false, false)
                          .setName(QStringLiteral("Add")));
}
} // namespace VexoModelDesktopMedia
