#pragma once
// One record of one table: the table name, the fields (column name ->
// FieldDescr) with their current values, extra index definitions, and the
// conversions to and from messages, maps and query rows.
// Thread: used by one thread at a time (the thread of the controller, handler
// or job that built it). Owner: whoever built it, usually through a
// SharedPointerEx shared with a DAO.
#include "vexoCore/DTO.h"
#include "vexoCore/singleton/SharedPointerEx.h"
#include "vexoModel/model/FieldDescr.h"

#include <QList>
#include <QMap>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <string>
#include <vector>

namespace VexoCore
{
class DBSimple;
}

namespace VexoModel
{
class ModelBase
{
public:
    using FieldsMap = QMap<QString, FieldDescr>;

    ModelBase();
    explicit ModelBase(const QString& tableName);
    ModelBase(const ModelBase& other) = default;
    ModelBase& operator=(const ModelBase& other) = default;
    virtual ~ModelBase() = default;

    // Writes the table's system rows (row 1 here; models add their own).
    virtual void createSysRecords(VexoCore::DBSimple* db);
    // Sets "id" to 1, references to 1 and every field with a default to it.
    virtual void populateDefault();

    static void init(const QString& tnOwner, const QString& tnGroup, const QString& tnSessions,
                     ServerType srvType);
    static void setTnSessions(const QString& tnSessions);
    static const QString& tnOwner();
    static const QString& tnGroup();
    static const QString& tnSessions();

    const QString& tableName() const { return _tableName; }
    void setTblName(const QString& tableName) { _tableName = tableName; }
    quint64 limit() const { return _limit; }
    void setLimit(const quint64& limit) { _limit = limit; }
    std::string logName() const { return _logName; }
    void setLogName(const std::string& logName) { _logName = logName; }
    QList<QStringList>& tblIndexes() { return _tblIndexes; }
    const QList<QStringList>& tblIndexes() const { return _tblIndexes; }
    void appendTblIndex(const QStringList& index) { _tblIndexes.append(index); }
    FieldsMap& fieldsList() { return _fields; }
    const FieldsMap& fieldsList() const { return _fields; }
    bool hasField(const QString& name) const { return _fields.contains(name); }
    // Adds a field as every model constructor does: the descriptor goes into
    // the map under the column name, replacing one of the same name.
    FieldDescr& addField(const QString& column, const FieldDescr& descr);

    FieldDescr& getFieldDescr(const QString& name);
    const FieldDescr& getFieldDescr(const QString& name) const;
    QVariant value(const QString& name) const;
    void setValue(const QString& name, const QVariant& value);
    QVariant idValue() const;
    void setIdValue(const QVariant& value);
    VexoCore::SharedPointerEx<ModelBase> getReference(const QString& name) const;

    void appendFieldProperties(const QString& name, FieldProprties props);
    void setFieldProperties(const QString& name, FieldProprties props);
    ModelBase& resetFieldProperties(const QString& name, FieldProprties props);
    void appendFieldProperties4All(FieldProprties props);
    void setFieldProperties4All(FieldProprties props);
    void resetFieldProperties4All(FieldProprties props);

    void populateFieldsList(const VexoCore::DTO& dto);
    void populateFieldsList(const QMap<QString, QVariant>& map);
    // Loads the query's current row; column names are matched without regard
    // to letter case (PostgreSQL folds them to lower case) and values take the
    // field's column type, so both servers give the same values.
    void populateFieldsList(const QSqlQuery& query, bool withHidden);

    VexoCore::DTO values() const;
    void appendFieldListToDto(VexoCore::DTO& dto, bool withHidden) const;
    void bindStruct(QMap<QString, QVariant>& params) const;
    void bindStruct(QSqlQuery* query) const;
    QMap<QString, QVariant> dumpFields() const;
    QString dumpFieldsToString() const;
    QString dumpFieldsValue(const QStringList& names) const;

    void pushFields();
    void popFields();
    void pushFieldsProperties();
    void popFieldsProperties();

protected:
    static QString _tnOwner;
    static QString _tnGroup;
    static QString _tnSessions;
    static ServerType _srvType;

private:
    void addBaseFields();
    [[noreturn]] void throwNoField(const QString& name, const QString& where) const;

    quint64 _limit = 0;
    QString _tableName;
    QList<QStringList> _tblIndexes;
    FieldsMap _fields;
    std::string _logName = "main";
    std::vector<QMap<QString, FieldProprties>> _savedProperties;
    std::vector<FieldsMap> _savedFields;
};

using SpModel = VexoCore::SharedPointerEx<ModelBase>;
} // namespace VexoModel
