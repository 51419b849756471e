/*
 * Declares a record with a fixed set of typed, captioned columns for tests to sort, lock and read
 * defaults from. The constructor registers each column through add(), and make() returns the
 * record as a shared pointer to its base, the form in which a model takes it.
 */
#pragma once
// A small data model record for the client model tests: the base fields
// "id", "dtUpdate", "dtInsert" plus one field of each SQL type.
#include "vexoModel/model/ModelBase.h"

#include <QSharedPointer>

class TestRecord : public VexoModel::ModelBase
{
public:
    explicit TestRecord(quint64 rowLimit = 0) : VexoModel::ModelBase("testRecord")
    {
        setLimit(rowLimit);
        add("name", SqlFldType::Varchar, "Name", QString());
        add("note", SqlFldType::Text, "Note", QString());
        // The default of 1 is relied on: a controller test reads it back through
        // defaultFieldValue().
        add("rstIdDeviceType", SqlFldType::Integer, "Device type", 1);
        add("weight", SqlFldType::Double, "Weight", 0.0);
        add("enabled", SqlFldType::Bool, "Enabled", true);
        add("rst_id_user_locked", SqlFldType::Varchar, "Locked by", QString());
        add("Zone", SqlFldType::Varchar, "Zone", QString());
    }

    static QSharedPointer<VexoModel::ModelBase> make(quint64 rowLimit = 0)
    {
        return QSharedPointer<VexoModel::ModelBase>(new TestRecord(rowLimit));
    }

private:
    void add(const QString& column, SqlFldType type, const QString& caption, const QVariant& defaultValue)
    {
        addField(column, FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(type, false, defaultValue)
                             .setName(caption));
    }
};
