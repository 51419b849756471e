#pragma once
// SQL access of one model over one connection: builds every statement from
// the model's table name and field descriptors, binds values through named
// placeholders, loads found rows back into the model, and runs list queries
// described by the JSON "where"/"order" filter language.
// Thread: the thread that owns the connection. Owner: the controller, handler
// or job that made it; shares the model, borrows the connection.
#include "vexoCore/db/DBSimple.h"
#include "vexoModel/model/ModelBase.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace VexoModel
{
class DAO
{
public:
    DAO(VexoCore::SharedPointerEx<ModelBase> model, VexoCore::DBSimple* db);
    DAO(const DAO& other) = default;
    DAO& operator=(const DAO& other) = default;
    ~DAO() = default;

    QString qrySelectFromConstructor(const QStringList& fields) const;

    bool getByID() const;
    bool getByStrictID(const QVariant& id) const;
    // Further fields written "!name" ask for a row whose value differs.
    bool getByUnique(const QString& keyField, QStringList fields = QStringList()) const;
    bool getByUniqueAndRefs(const QString& keyField, const QString* const refTriple) const;
    bool getByUniqueAndRefs(const QString& keyField, QList<QStringList> refTriples) const;
    bool recordIsExists() const;

    void insert() const;
    bool updateByID() const;
    void updateByParams(const QString& keyField, QMap<QString, QVariant> newValues) const;
    bool deleteByID() const;
    void deleteByField(const QString& field, QStringList fields = QStringList()) const;
    void clearTable();

    // List query: rows other than row 1 that match "where", sorted by
    // "order" (newest id first when empty). Condition words, operations and
    // order values outside the language are refused before anything runs;
    // values are always bound.
    virtual void entriesList(QSqlQuery* const query, const QStringList& fields, const QJsonObject& order,
                             const quint64& limit, const QJsonArray& where,
                             const QString& endCondition) const;

    // Checks of a client's filter; each throws std::runtime_error on the
    // first violation. Roles and order keys must be fields of the model that
    // are not Hidden; words only "and"/"or", the seven operations, ASC/DESC.
    void checkJsonWhere(const QJsonArray& groups) const;
    void checkJsonOrder(const QJsonObject& order) const;
    // A field whose value an answer masks or hides: marked Secret or Hidden,
    // or named as a secret (password, key, token...). False for a name that
    // is not a field.
    bool isSecretField(const QString& name) const;
    // True when a role of "where" or a key of "order", trimmed, names a
    // secret field that answers show masked (Hidden ones, which answers leave
    // out, are refused by the checks above).
    bool filterNamesSecret(const QJsonArray& where, const QJsonObject& order) const;

    VexoCore::DBSimple* sqlConnection() const { return _db; }
    void setSqlConnection(VexoCore::DBSimple* db) { _db = db; }
    void setUseRetMode(const bool& on) { _useRetMode = on; }
    bool useRetMode() const { return _useRetMode; }
    void setUseSavepoint(const bool& on) { _useSavepoint = on; }
    VexoCore::SharedPointerEx<ModelBase> model() const { return _model; }

private:
    bool isMaskedField(const QString& name) const;
    QString nowValue() const;
    // " AND [ NOT ]table.name=:name" for each further field ("!name": not equal).
    void appendFurtherFields(const QStringList& fields, QString& sql, QMap<QString, QVariant>& params) const;
    bool runSelectFirst(const QString& sql, const QMap<QString, QVariant>& params) const;

    VexoCore::SharedPointerEx<ModelBase> _model;
    VexoCore::DBSimple* _db = nullptr;
    bool _useSavepoint = false;
    bool _useRetMode = true;
};
} // namespace VexoModel
