/*
 * Describes two tables as field lists from which a DAO builds its SQL, and gives the CREATE TABLE
 * texts those statements run against. Each constructor hands its table name to the base class and
 * adds fields by flags and column description, while testModelDdl spells out the stored fields
 * again by hand. Nothing here derives one side from the other, so a stored field must be changed
 * in both.
 */
#pragma once
// Small models of the DAO suite: a group table and a user table with a
// Hidden field, a joined value, a foreign key, a UUID field and an
// in-memory-only field, plus their DDL for both servers.
#include "vexoModel/model/ModelBase.h"

#include <QObject>

class TstGroupModel : public VexoModel::ModelBase
{
public:
    TstGroupModel() : ModelBase("tstGroup")
    {
        addField("name", FieldDescr(FieldProprties::Unique, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Text, true, "n/a")
                             .setName("Name"));
        addField("description", FieldDescr(FieldProprties::Plain, QString(), QString())
                                    .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                                    .setName("Description"));
    }
};

class TstUserModel : public VexoModel::ModelBase
{
public:
    TstUserModel() : ModelBase("tstUser")
    {
        // The default 1 is the id of the system row in tstGroup, so a user stored without a group
        // still satisfies the foreign key.
        addField("rstIdGroup",
                 FieldDescr(FieldProprties::ForeignKey, "tstGroup", QString())
                     .setRefSqlDescr(SqlReferenceRelationType::Cascade, SqlReferenceRelationType::Cascade,
                                     SqlFldType::BigInt, true, 1));
        addField("sign", FieldDescr(FieldProprties::Unique | FieldProprties::NotUpdated, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Text, true, "n/a"));
        addField("pwd", FieldDescr(FieldProprties::NotUpdated | FieldProprties::Hidden, QString(), QString())
                            .setSimpleSqlDescr(SqlFldType::Text, false, QVariant()));
        addField("score", FieldDescr(FieldProprties::Plain, QString(), QString())
                              .setSimpleSqlDescr(SqlFldType::Integer, true, 0));
        addField("note", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Text, false, QVariant()));
        addField("enabled", FieldDescr(FieldProprties::Plain, QString(), QString())
                                .setSimpleSqlDescr(SqlFldType::Bool, true, true));
        addField("uid", FieldDescr(FieldProprties::NewUuid | FieldProprties::NotUpdated, QString(), QString())
                            .setSimpleSqlDescr(SqlFldType::Text, false, QVariant()));
        // Has no column in the DDL: the name is read through rstIdGroup, so a user with rstIdGroup
        // 2 shows the name of group 2.
        addField("groupName", FieldDescr(FieldProprties::JoinedValue, "tstGroup", "name"));
        addField("memo", FieldDescr(FieldProprties::NotStored, QString(), QString()));
    }
};

inline QStringList testModelDdl(const QString& driver)
{
    // Any driver but QPSQL gets the SQLite types. There, exactly INTEGER PRIMARY KEY makes id
    // number itself, as BIGSERIAL does on PostgreSQL; BIGINT PRIMARY KEY would not.
    const bool pg = driver == "QPSQL";
    const QString id = pg ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY";
    const QString big = pg ? "BIGINT" : "INTEGER";
    // tstGroup comes first, because PostgreSQL refuses a REFERENCES to a table that does not exist
    // yet.
    return {
        QString(
            "CREATE TABLE tstGroup(id %1, dtUpdate %2 NOT NULL DEFAULT 0, dtInsert %2 NOT NULL DEFAULT 0, "
            "name TEXT NOT NULL DEFAULT 'n/a' UNIQUE, description TEXT)")
            .arg(id, big),
        QString(
            "CREATE TABLE tstUser(id %1, dtUpdate %2 NOT NULL DEFAULT 0, dtInsert %2 NOT NULL DEFAULT 0, "
            "rstIdGroup %2 NOT NULL DEFAULT 1 REFERENCES tstGroup(id) ON DELETE CASCADE ON UPDATE CASCADE, "
            "sign TEXT NOT NULL DEFAULT 'n/a' UNIQUE, pwd TEXT, score INTEGER NOT NULL DEFAULT 0, note TEXT, "
            "enabled BOOL NOT NULL DEFAULT true, uid TEXT)")
            .arg(id, big)};
}
