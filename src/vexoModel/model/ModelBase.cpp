/*
 * Keeps a database record as a set of named field descriptions, each with its value, property bits
 * and column type. A constructor adds the base fields and derived classes add theirs with
 * addField. Values then arrive from JSON, a map or a query row through populateFieldsList, or from
 * populateDefault, and leave through values, bindStruct or the dump methods. value and setValue
 * throw on an unknown name, while bulk loading skips it. The table names set by init are shared by
 * all models, and createSysRecords puts row 1 into the table.
 */
#include "vexoModel/model/ModelBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/SecretMask.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/ModelFactory.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QSqlRecord>
#include <stdexcept>

namespace VexoModel
{
QString ModelBase::_tnOwner;
QString ModelBase::_tnGroup;
QString ModelBase::_tnSessions;
ServerType ModelBase::_srvType = ServerType::Undefined;

namespace
{
[[noreturn]] void throwText(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// The value of a column as the field's type, so that SQLite (which returns
// numbers for BOOL columns) and PostgreSQL give the same values.
QVariant asFieldType(const FieldDescr& field, const QVariant& value)
{
    // A null column becomes an invalid QVariant, not 0 or false, so null stays distinct from a
    // stored zero.
    if (value.isNull())
        return QVariant();
    switch (field.sqlType)
    {
    case SqlFldType::Integer:
        return value.toInt();
    case SqlFldType::BigInt:
        return value.toLongLong();
    case SqlFldType::Real:
    case SqlFldType::Double:
        return value.toDouble();
    case SqlFldType::Varchar:
    case SqlFldType::Text:
        return value.toString();
    case SqlFldType::Bool:
        return value.toBool();
    }
    return value;
}

QString valueText(const QString& name, const QVariant& value)
{
    // Masking goes by the field's name. A null value is not masked and gives an empty text, so the
    // dump shows that nothing is set.
    if (VexoCore::SecretMask::isSecretKey(name) && !value.isNull() && value.isValid())
        return QString::fromLatin1(VexoCore::SecretMask::Mask);
    return value.toString();
}
} // namespace

ModelBase::ModelBase()
{
    addBaseFields();
}

ModelBase::ModelBase(const QString& tableName) : _tableName(tableName)
{
    addBaseFields();
}

void ModelBase::addBaseFields()
{
    // id may be null and has no default, so populateDefault leaves the 1 it has put there.
    addField("id", FieldDescr(FieldProprties::PrimaryKey, QString(), QString())
                       .setSimpleSqlDescr(SqlFldType::BigInt, false, QVariant())
                       .setName(QObject::tr("Id")));
    addField("dtUpdate", FieldDescr(FieldProprties::NowOnUpdate, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::BigInt, true, 0)
                             .setName(QObject::tr("Update time")));
    addField("dtInsert",
             FieldDescr(FieldProprties::NowOnInsert | FieldProprties::NotUpdated, QString(), QString())
                 .setSimpleSqlDescr(SqlFldType::BigInt, true, 0)
                 .setName(QObject::tr("Insert time")));
}

// Adding a name that already exists replaces its whole description, value included, so a derived
// class can redefine a base field. The returned reference is to the stored entry, and changes
// through it take effect in the model.
FieldDescr& ModelBase::addField(const QString& column, const FieldDescr& descr)
{
    auto it = _fields.find(column);
    if (it == _fields.end())
        it = _fields.insert(column, descr);
    else
        *it = descr;
    return *it;
}

// Model constructors may copy these names, as GroupBaseModel does, so init must run before such
// models are built; one built earlier keeps the old name. The statics have no lock, so set them
// before other threads use models.
void ModelBase::init(const QString& tnOwner, const QString& tnGroup, const QString& tnSessions,
                     ServerType srvType)
{
    _tnOwner = tnOwner;
    _tnGroup = tnGroup;
    _tnSessions = tnSessions;
    _srvType = srvType;
}

void ModelBase::setTnSessions(const QString& tnSessions)
{
    _tnSessions = tnSessions;
}
const QString& ModelBase::tnOwner()
{
    return _tnOwner;
}
const QString& ModelBase::tnGroup()
{
    return _tnGroup;
}
const QString& ModelBase::tnSessions()
{
    return _tnSessions;
}

// Must not return: the callers go on to dereference the iterator that failed the lookup.
void ModelBase::throwNoField(const QString& name, const QString& where) const
{
    throwText(QString("%1, no such field '%2' in '%3'").arg(where, name, _tableName));
}

// The reference points into _fields and must not be kept across popFields, which replaces that
// container.
FieldDescr& ModelBase::getFieldDescr(const QString& name)
{
    auto it = _fields.find(name);
    if (it == _fields.end())
        throwNoField(name, VEXO_LOCATION);
    return *it;
}

const FieldDescr& ModelBase::getFieldDescr(const QString& name) const
{
    auto it = _fields.constFind(name);
    if (it == _fields.constEnd())
        throwNoField(name, VEXO_LOCATION);
    return *it;
}

QVariant ModelBase::value(const QString& name) const
{
    auto it = _fields.constFind(name);
    if (it == _fields.constEnd())
        throwNoField(name, VEXO_LOCATION);
    return it->value;
}

void ModelBase::setValue(const QString& name, const QVariant& value)
{
    auto it = _fields.find(name);
    if (it == _fields.end())
        throwNoField(name, VEXO_LOCATION);
    it->value = value;
}

QVariant ModelBase::idValue() const
{
    return value("id");
}
void ModelBase::setIdValue(const QVariant& value)
{
    setValue("id", value);
}

VexoCore::SharedPointerEx<ModelBase> ModelBase::getReference(const QString& name) const
{
    const FieldDescr& field = getFieldDescr(name);
    // A refTable alone is not enough: typeCode names deviceType but lacks the ForeignKey bit, so
    // asking for its reference throws.
    if (!field.has(FieldProprties::ForeignKey))
        throwText(QString("%1, field '%2' is't reference in '%3'").arg(VEXO_LOCATION, name, _tableName));
    return ModelFactory::createInstance(field.refTable);
}

void ModelBase::appendFieldProperties(const QString& name, FieldProprties props)
{
    getFieldDescr(name).appendFieldProperties(props);
}

void ModelBase::setFieldProperties(const QString& name, FieldProprties props)
{
    getFieldDescr(name).properties = props;
}

ModelBase& ModelBase::resetFieldProperties(const QString& name, FieldProprties props)
{
    getFieldDescr(name).resetFieldProperties(props);
    return *this;
}

void ModelBase::appendFieldProperties4All(FieldProprties props)
{
    for (auto& field : _fields)
        field.appendFieldProperties(props);
}

void ModelBase::setFieldProperties4All(FieldProprties props)
{
    for (auto& field : _fields)
        field.properties = props;
}

void ModelBase::resetFieldProperties4All(FieldProprties props)
{
    for (auto& field : _fields)
        field.resetFieldProperties(props);
}

// Fields absent from the DTO keep their values, so a partial DTO changes only what it names.
// Strings are trimmed: ' Gate ' is stored as 'Gate'.
void ModelBase::populateFieldsList(const VexoCore::DTO& dto)
{
    for (auto it = dto.constBegin(); it != dto.constEnd(); ++it)
    {
        auto field = _fields.find(it.key());
        if (field == _fields.end())
            continue;
        field->value =
            it.value().isString() ? QVariant(it.value().toString().trimmed()) : it.value().toVariant();
    }
}

void ModelBase::populateFieldsList(const QMap<QString, QVariant>& map)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
    {
        auto field = _fields.find(it.key());
        if (field == _fields.end())
            continue;
        field->value =
            it.value().type() == QVariant::String ? QVariant(it.value().toString().trimmed()) : it.value();
    }
}

// The query must already stand on a row, because its value() reads the current one. Fields the
// result lacks, and hidden ones unless withHidden is set, keep their old values.
void ModelBase::populateFieldsList(const QSqlQuery& query, bool withHidden)
{
    const QSqlRecord record = query.record();
    for (auto it = _fields.begin(); it != _fields.end(); ++it)
    {
        if (it->has(FieldProprties::NotStored) || (!withHidden && it->has(FieldProprties::Hidden)))
            continue;
        const int column = record.indexOf(it.key()); // case-insensitive
        if (column < 0)
            continue;
        it->value = asFieldType(*it, query.value(column));
    }
}

// Overwrites fields that have a default, so callers set their own values afterwards. A nullable
// field with neither default nor reference keeps what it held. A not-null field without a default
// throws partway, with the fields already visited changed.
void ModelBase::populateDefault()
{
    setIdValue(1);
    for (auto it = _fields.begin(); it != _fields.end(); ++it)
    {
        if (it->has(FieldProprties::JoinedValue | FieldProprties::NotStored))
            continue;
        if (!it->refTable.isEmpty())
            it->value = 1;
        // A declared default overrides the 1 just given to a reference field. In an integer column
        // the text "12" becomes 12, and a text that is no number becomes 0.
        if (it->defaultValue.isValid())
        {
            it->value = it->defaultValue;
            // An integer column whose default is a text holds that text's
            // integer form (the table definition writes the same number).
            if ((it->sqlType == SqlFldType::Integer || it->sqlType == SqlFldType::BigInt) &&
                it->defaultValue.type() == QVariant::String)
                it->value = asFieldType(*it, it->defaultValue.toString().toLongLong());
        }
        else if (it->notNull)
            throwText(QString("%1, field '%2' in table '%3' is not null, but default value is't set")
                          .arg(VEXO_LOCATION, it.key(), _tableName));
    }
}

VexoCore::DTO ModelBase::values() const
{
    VexoCore::DTO dto;
    appendFieldListToDto(dto, true);
    return dto;
}

void ModelBase::appendFieldListToDto(VexoCore::DTO& dto, bool withHidden) const
{
    for (auto it = _fields.constBegin(); it != _fields.constEnd(); ++it)
    {
        if (!withHidden && it->has(FieldProprties::Hidden))
            continue;
        dto.insert(it.key(), QJsonValue::fromVariant(it->value));
    }
}

void ModelBase::bindStruct(QMap<QString, QVariant>& params) const
{
    for (auto it = _fields.constBegin(); it != _fields.constEnd(); ++it)
        params.insert(":" + it.key(), it->value);
}

// The statement must be prepared before this, since bindValue fills the placeholders of a prepared
// query; field deviceName goes to :deviceName.
void ModelBase::bindStruct(QSqlQuery* query) const
{
    for (auto it = _fields.constBegin(); it != _fields.constEnd(); ++it)
        query->bindValue(":" + it.key(), it->value, QSql::In);
}

QMap<QString, QVariant> ModelBase::dumpFields() const
{
    QMap<QString, QVariant> map;
    for (auto it = _fields.constBegin(); it != _fields.constEnd(); ++it)
        map.insert(it.key(), it->value);
    return map;
}

QString ModelBase::dumpFieldsToString() const
{
    QString text;
    for (auto it = _fields.constBegin(); it != _fields.constEnd(); ++it)
        text += QString("%1: '%2', ").arg(it.key(), valueText(it.key(), it->value));
    text.chop(2);
    return text;
}

QString ModelBase::dumpFieldsValue(const QStringList& names) const
{
    QString text;
    for (const QString& name : names)
    {
        // Unlike value(), an unknown name does not throw here and is printed with an empty value.
        const QVariant v = _fields.contains(name) ? _fields.value(name).value : QVariant();
        text += QString("'%1'='%2', ").arg(name, valueText(name, v));
    }
    text.chop(2);
    return text;
}

void ModelBase::pushFields()
{
    _savedFields.push_back(_fields);
}

void ModelBase::popFields()
{
    if (_savedFields.empty())
        throwText(QString("%1, No saved field lists in stack").arg(VEXO_LOCATION));
    // Brings back values and properties alike, and drops fields added since the push.
    _fields = _savedFields.back();
    _savedFields.pop_back();
}

void ModelBase::pushFieldsProperties()
{
    QMap<QString, FieldProprties> props;
    for (auto it = _fields.constBegin(); it != _fields.constEnd(); ++it)
        props.insert(it.key(), it->properties);
    _savedProperties.push_back(props);
}

// Restores only the property bits: values stay, and fields added after the push keep their bits.
// This stack is separate from that of pushFields, and each undoes its latest push first.
void ModelBase::popFieldsProperties()
{
    if (_savedProperties.empty())
        throwText(QString("%1, No saved properties states").arg(VEXO_LOCATION));
    const QMap<QString, FieldProprties> props = _savedProperties.back();
    _savedProperties.pop_back();
    for (auto it = props.constBegin(); it != props.constEnd(); ++it)
    {
        auto field = _fields.find(it.key());
        if (field != _fields.end())
            field->properties = it.value();
    }
}

void ModelBase::createSysRecords(VexoCore::DBSimple* db)
{
    // A plain ModelBase knows just id, dtUpdate and dtInsert, so the insert leaves the derived
    // columns to the table's own defaults. Row 1 matters because populateDefault points references
    // at 1 unless they declare another default.
    VexoCore::SharedPointerEx<ModelBase> row1(new ModelBase(_tableName));
    DAO dao(row1, db);
    dao.setUseRetMode(false);
    row1->setIdValue(1);
    if (dao.getByID())
        return;
    row1->populateDefault();
    // Only the insert is wrapped, to add the table name to the error; an exception from getByID
    // passes through as it is.
    try
    {
        dao.insert();
    }
    catch (const std::exception& e)
    {
        throwText(
            QString("%1, failed createSysRecords (dao.insert) for table: '%2'.Dao.insert error desc: '%3' ")
                .arg(VEXO_LOCATION, _tableName, QString::fromStdString(e.what())));
    }
}
} // namespace VexoModel
