#pragma once
// Turns the registered models into the database schema on SQLite or
// PostgreSQL (tables, indexes, references, created only where missing) and
// writes each model's system rows, all in one transaction. Row ids are never
// given twice: sequences on PostgreSQL, AUTOINCREMENT on SQLite, where a
// table made without it is rebuilt with it (SqliteRowIds).
// Thread: the thread that owns the connection (the main thread at start-up).
// Owner: the caller (a short-lived object).
#include "vexoModel/model/ModelBase.h"

#include <QStringList>
#include <QVector>
#include <string>

namespace VexoModel
{
class ModelTableCreator
{
public:
    ModelTableCreator() = default;
    ModelTableCreator(const ModelTableCreator& other) = default;
    ModelTableCreator& operator=(const ModelTableCreator& other) = default;
    virtual ~ModelTableCreator() = default;

    // Creates what is missing of every model's table and seeds the system
    // rows (unless skipCreation); throws std::runtime_error after rolling the
    // transaction back on any failure.
    void checkTables(QVector<VexoCore::SharedPointerEx<ModelBase>>& models, VexoCore::DBSimple* db,
                     const bool& skipCreation);

    // The statements that create one table and its indexes, in the order in
    // which they run (PostgreSQL skips indexes that exist already).
    QStringList tableStatements(const ModelBase& model, SqlServerType serverType,
                                VexoCore::DBSimple* db) const;

    // Length of a VARCHAR column on PostgreSQL when the field sets no size.
    static constexpr quint16 DefaultVarcharSize = 4096;

    std::string logName = "main";

private:
    void createTable(const ModelBase& model, SqlServerType serverType, VexoCore::DBSimple* db);
    void createPostgresReferences(const ModelBase& model, VexoCore::DBSimple* db);
    void runStatement(QSqlQuery& query, const QString& table, const QString& sql);
    // The models in an order that seeds referenced tables first.
    static QVector<VexoCore::SharedPointerEx<ModelBase>>
    seedOrder(const QVector<VexoCore::SharedPointerEx<ModelBase>>& models);
};
} // namespace VexoModel
