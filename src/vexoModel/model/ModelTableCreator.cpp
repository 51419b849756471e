/*
 * Builds SQL text from field descriptors and runs it model by model. checkTables is the entry: it
 * finds the server type from the driver name, opens the transaction and calls createTable, which
 * runs the list that tableStatements builds. SQLite gets its foreign keys inside the column
 * definitions, while PostgreSQL gets them in a second pass, once the tables exist. System rows
 * come last, in the order of seedOrder. A std::exception thrown on the way reaches one catch
 * block, which rolls back and rethrows.
 */
#include "vexoModel/model/ModelTableCreator.h"

#include "vexoModel/model/SqliteRowIds.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/db/DBSimple.h"

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <stdexcept>

namespace VexoModel
{
namespace
{
// The column type, not the type held by the variant, decides how the default is written.
// QTextStream writes floating-point values with six significant digits, so a Real or Double
// default has to fit in that.
QString numberText(const QVariant& value, SqlFldType type)
{
    QString text;
    QTextStream stream(&text);
    switch (type)
    {
    case SqlFldType::Integer:
        stream << value.toInt();
        break;
    case SqlFldType::BigInt:
        stream << value.toLongLong();
        break;
    case SqlFldType::Real:
        stream << value.toFloat();
        break;
    default:
        stream << value.toDouble();
        break;
    }
    stream.flush();
    return text;
}

QString ruleText(SqlReferenceRelationType rule)
{
    switch (rule)
    {
    case SqlReferenceRelationType::Restrict:
        return "RESTRICT";
    case SqlReferenceRelationType::NoAction:
        return "NO ACTION";
    case SqlReferenceRelationType::Cascade:
        return "CASCADE";
    case SqlReferenceRelationType::SetNull:
        return "SET NULL";
    case SqlReferenceRelationType::SetDefault:
        return "SET DEFAULT";
    }
    // Reached only for a value outside the cases above. ruleClause then drops the whole clause,
    // and the server applies its own default, NO ACTION.
    return QString();
}

// " ON DELETE CASCADE" (SQLite inline form) or "ON DELETE CASCADE " (PostgreSQL constraint form).
QString ruleClause(const QString& event, SqlReferenceRelationType rule, bool trailingBlank)
{
    const QString text = ruleText(rule);
    if (text.isEmpty())
        return QString();
    return trailingBlank ? QString("ON %1 %2 ").arg(event, text) : QString(" ON %1 %2").arg(event, text);
}

QString indexName(const QString& table, const QString& columns)
{
    // PostgreSQL cuts identifiers at 63 bytes. Keeping 59 characters leaves room for the four of
    // "_key" that the callers append, so a long table or column name does not push the suffix off.
    return (table + "_" + columns).left(59);
}

// The type part of a column definition: type, NOT NULL, default.
QString typePart(const ModelBase& model, const QString& column, const FieldDescr& field, SqlServerType server)
{
    const bool pg = server == SqlServerType::Postgres;
    const bool pk = field.has(FieldProprties::PrimaryKey);
    QString text;
    bool quoted = false;
    switch (field.sqlType)
    {
    case SqlFldType::Integer:
        text = pg && pk ? " SERIAL" : " INTEGER";
        break;
    case SqlFldType::BigInt:
        // SERIAL and BIGSERIAL attach a sequence, so they are for the primary key only. SQLite
        // accepts AUTOINCREMENT just on a column declared INTEGER PRIMARY KEY, which is why BigInt
        // is INTEGER there too; its integers hold 64 bits anyway.
        text = pg ? (pk ? " BIGSERIAL" : " BIGINT") : " INTEGER";
        break;
    case SqlFldType::Real:
        text = " REAL";
        break;
    case SqlFldType::Double:
        text = pg ? " DOUBLE PRECISION" : " REAL";
        break;
    case SqlFldType::Varchar:
        // PostgreSQL refuses VARCHAR(0): a field without a size gets the default length.
        text = pg ? QString(" VARCHAR(%1)")
                        .arg(field.size() > 0 ? field.size() : ModelTableCreator::DefaultVarcharSize)
                  : " TEXT";
        quoted = true;
        break;
    case SqlFldType::Text:
        text = " TEXT";
        quoted = true;
        break;
    case SqlFldType::Bool:
        text = pg ? " BOOL " : " BOOL";
        break;
    default:
        VEXO_THROW(QString("Failed to create table '%1'. Unsupported datatype for field '%2'")
                       .arg(model.tableName(), column));
    }
    if (field.notNull)
        text += " NOT NULL";
    if (!field.defaultValue.isValid())
        return text;
    if (field.sqlType == SqlFldType::Bool)
        text += QString(" DEFAULT %1").arg(field.defaultValue.toBool() ? "true" : "false") + (pg ? " " : "");
    else if (quoted)
        text += " DEFAULT '" + field.defaultValue.toString() + "' ";
    else
        text += " DEFAULT " + numberText(field.defaultValue, field.sqlType) + " ";
    return text;
}
} // namespace

QStringList ModelTableCreator::tableStatements(const ModelBase& model, SqlServerType serverType,
                                               VexoCore::DBSimple* db) const
{
    if (serverType != SqlServerType::Sqlite && serverType != SqlServerType::Postgres)
        VEXO_THROW("Unknow server type");
    const bool pg = serverType == SqlServerType::Postgres;
    const QString& table = model.tableName();
    const ModelBase::FieldsMap& fields = model.fieldsList();

    // The field map is sorted by column name, so the definitions are gathered again under seqNum.
    // That number has to be unique within a model, since insert replaces an earlier definition
    // with the same key.
    QMap<quint16, QString> columns;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
    {
        if (it->has(FieldProprties::JoinedValue) || it->has(FieldProprties::NotStored))
            continue;
        QString definition = it.key() + typePart(model, it.key(), *it, serverType);
        if (it->has(FieldProprties::PrimaryKey))
        {
            definition += " PRIMARY KEY";
            // SQLite would give a removed highest id again.
            if (!pg && (it->sqlType == SqlFldType::Integer || it->sqlType == SqlFldType::BigInt))
                definition += " AUTOINCREMENT";
        }
        // PostgreSQL leaves both clauses out here: its indexes are made below and its foreign keys
        // by createPostgresReferences. SQLite accepts an inline reference even before the other
        // table exists.
        if (!pg && it->has(FieldProprties::Unique))
            definition += " UNIQUE";
        if (!pg && it->has(FieldProprties::ForeignKey))
            definition +=
                " REFERENCES " + it->refTable + "(" + (it->refField.isEmpty() ? "id" : it->refField) + ")" +
                ruleClause("DELETE", it->sqlOnDelete, false) + ruleClause("UPDATE", it->sqlOnUpdate, false);
        columns.insert(it->seqNum(), definition);
    }
    // A table that exists is left as it stands, so a field added to a model later gets no column
    // through this statement.
    QString create = "CREATE TABLE IF NOT EXISTS " + table + "(";
    for (const QString& definition : columns)
        create += definition + ",";
    // Drops the comma after the last column. This counts on at least one stored field, or the
    // opening bracket would go instead.
    create.chop(1);
    create += ")";
    QStringList statements{create};

    // In this method db is used only for this PostgreSQL lookup; SQLite relies on IF NOT EXISTS
    // alone. Names made further down join the list, so an index described twice is created once.
    QStringList existing = pg ? db->indexNames(table) : QStringList();
    // The masks are plain numbers, so they have to be changed by hand when the FieldProprties
    // values change.
    const quint16 fieldIndexMask = pg ? 0x3E : 0x103C;
    const FieldProprties uniqueMask =
        pg ? FieldProprties::PrimaryKey | FieldProprties::Unique : FieldProprties::Unique;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
    {
        if (!hasAny(it->properties, fieldIndexMask))
            continue;
        const QString name = indexName(table, it.key()) + "_key";
        if (pg && existing.contains(name))
            continue;
        statements << "CREATE " + QString(it->has(uniqueMask) ? "UNIQUE " : " ") + "INDEX IF NOT EXISTS " +
                          name + " ON " + table + (pg ? " USING btree (" : " (") + it.key() + ");";
        existing << name;
    }

    // An entry holds column names in index order, and the word UNIQUE may stand anywhere among
    // them. For a table T, {"sign", "pwd"} gives the column list "sign,pwd" and the name
    // T_sign_pwd_key. A word that is neither throws before createTable has run any of the table's
    // statements.
    for (const QStringList& words : model.tblIndexes())
    {
        QString columnList;
        bool unique = false;
        for (const QString& word : words)
        {
            if (fields.contains(word))
                columnList += word + ",";
            else if (word == "UNIQUE")
                unique = true;
            else
                VEXO_THROW(QString("Failed to create index of table '%1'. No such field in table '%2'")
                               .arg(table, word));
        }
        columnList.chop(1);
        const QString name = indexName(table, QString(columnList).replace(",", "_")) + "_key";
        if (pg && existing.contains(name))
            continue;
        statements << "CREATE " + QString(unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " + name + " ON " +
                          table + (pg ? " USING btree (" : " (") + columnList + ");";
        existing << name;
    }
    return statements;
}

void ModelTableCreator::runStatement(QSqlQuery& query, const QString& table, const QString& sql)
{
    if (!query.exec(sql))
        VEXO_THROW(QString("Failed to query.exec. Table name:  '%1', Query: '%2', Error description: '%3' ")
                       .arg(table, sql, query.lastError().text()));
}

void ModelTableCreator::createTable(const ModelBase& model, SqlServerType serverType, VexoCore::DBSimple* db)
{
    // A table an earlier version made gets ids that are never given twice.
    if (serverType == SqlServerType::Sqlite)
        SqliteRowIds::rebuildIfReused(db, model.tableName(), logName);
    const QStringList statements = tableStatements(model, serverType, db);
    QSqlQuery query(db->sqlDb());
    for (const QString& sql : statements)
        runStatement(query, model.tableName(), sql);
}

// Runs after the tables of all models have been created, so models may refer to each other in any
// order. ADD CONSTRAINT has no IF NOT EXISTS, which is why the existing names are read first.
void ModelTableCreator::createPostgresReferences(const ModelBase& model, VexoCore::DBSimple* db)
{
    const QString& table = model.tableName();
    const QStringList existing = db->constraintNames(table);
    QSqlQuery query(db->sqlDb());
    const ModelBase::FieldsMap& fields = model.fieldsList();
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
    {
        if (!it->has(FieldProprties::ForeignKey))
            continue;
        // PostgreSQL folds unquoted names to lower case, so the name is compared in that form:
        // table T and column rstIdGroup give t_rstidgroup_fkey.
        const QString name = (table + "_" + it.key() + "_fkey").toLower();
        if (existing.contains(name))
            continue;
        runStatement(query, table,
                     "ALTER TABLE " + table + " " + "ADD CONSTRAINT " + name + " " + "FOREIGN KEY (" +
                         it.key() + ") REFERENCES " + it->refTable + "(id) " +
                         ruleClause("DELETE", it->sqlOnDelete, true) +
                         ruleClause("UPDATE", it->sqlOnUpdate, true));
    }
}

QVector<VexoCore::SharedPointerEx<ModelBase>>
ModelTableCreator::seedOrder(const QVector<VexoCore::SharedPointerEx<ModelBase>>& models)
{
    // Stable order: a model comes after the models of the tables it
    // references (references to itself or to tables outside the list do not
    // count); a cycle keeps the given order.
    QVector<VexoCore::SharedPointerEx<ModelBase>> pending = models;
    QVector<VexoCore::SharedPointerEx<ModelBase>> ordered;
    QStringList seeded;
    auto listed = [&pending](const QString& table)
    {
        for (const auto& m : pending)
            if (m->tableName() == table)
                return true;
        return false;
    };
    // Each round takes the first model that waits for no other. With A referring to B, and B and C
    // to nothing, the list A, B, C comes out as B, A, C.
    while (!pending.isEmpty())
    {
        // Stays 0 when no model is ready, as in a cycle: the first one left is taken anyway, so
        // each round removes one and the loop ends.
        int pick = 0;
        for (int i = 0; i < pending.size(); ++i)
        {
            bool ready = true;
            for (const FieldDescr& field : pending[i]->fieldsList())
            {
                if (field.has(FieldProprties::ForeignKey) && field.refTable != pending[i]->tableName() &&
                    !seeded.contains(field.refTable) && listed(field.refTable))
                    ready = false;
            }
            if (ready)
            {
                pick = i;
                break;
            }
        }
        ordered.append(pending[pick]);
        seeded.append(pending[pick]->tableName());
        pending.removeAt(pick);
    }
    return ordered;
}

void ModelTableCreator::checkTables(QVector<VexoCore::SharedPointerEx<ModelBase>>& models,
                                    VexoCore::DBSimple* db, const bool& skipCreation)
{
    try
    {
        QSqlDatabase& sqlDb = db->sqlDb();
        if (!sqlDb.isOpen())
            VEXO_THROW("sqlDb is not open.");
        SqlServerType serverType;
        if (sqlDb.driverName() == "QSQLITE")
        {
            serverType = SqlServerType::Sqlite;
            QSqlQuery pragma(sqlDb);
            if (!pragma.exec("PRAGMA encoding = \"UTF-8\""))
                VEXO_THROW("Failed to set UTF8");
            if (!pragma.exec("PRAGMA foreign_keys=OFF"))
                VEXO_THROW("Failed to set 'PRAGMA foreign_keys=OFF'");
        }
        else if (sqlDb.driverName() == "QPSQL")
        {
            serverType = SqlServerType::Postgres;
        }
        else
        {
            VEXO_THROW("Unsupported SQL server type");
        }

        // Both servers undo CREATE and ALTER on rollback, so a failure at the last model also
        // takes back the tables of the first. With skipCreation the transaction stays empty and
        // only the connection's settings change.
        db->startTransaction();
        if (!skipCreation)
        {
            for (const auto& model : models)
            {
                createTable(*model, serverType, db);
                QString line;
                QTextStream stream(&line);
                stream.setPadChar('.');
                // The width applies to each item written: the text is filled with dots on its
                // right and [OK] on its left, which gives 140 characters unless the text is longer
                // than 70.
                stream.setFieldWidth(70);
                stream.setFieldAlignment(QTextStream::AlignLeft);
                stream << QString("Table '%1' created ").arg(model->tableName());
                stream.setFieldAlignment(QTextStream::AlignRight);
                stream << "[OK]";
                stream.flush();
                VexoCore::Log::info(logName, line);
            }
            VexoCore::Log::info(logName, "Tables creation passed. About to create referenses.");
            if (serverType == SqlServerType::Postgres)
            {
                for (const auto& model : models)
                    createPostgresReferences(*model, db);
            }
            VexoCore::Log::info(logName, "Table creation references passed. About to create system records");
            // Referenced tables first: on PostgreSQL the references are in force.
            for (const auto& model : seedOrder(models))
                model->createSysRecords(db);
        }
        if (!db->commitTransaction())
            VEXO_THROW("Failed to commit transaction");
        if (serverType == SqlServerType::Sqlite)
        {
            QSqlQuery pragma(sqlDb);
            if (!pragma.exec("PRAGMA foreign_keys = ON"))
                VEXO_THROW("Failed to 'PRAGMA foreign_keys = ON'");
        }
    }
    catch (const std::exception&)
    {
        db->rollbackTransaction(QString(), QString());
        // Foreign keys stay enforced on this connection after a failure too.
        if (db->sqlDb().isOpen() && db->sqlDb().driverName() == "QSQLITE")
            QSqlQuery(db->sqlDb()).exec("PRAGMA foreign_keys = ON");
        throw;
    }
}
} // namespace VexoModel
