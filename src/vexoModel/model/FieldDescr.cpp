/*
 * Holds the description of one model field and builds it step by step. The constructors take a
 * sequence number, and the setters return the same object, so calls chain into one expression
 * whose result ModelBase::addField stores as a copy.
 */
#include "vexoModel/model/FieldDescr.h"

std::atomic<quint16> FieldDescr::_fields_count{0};

quint16 FieldDescr::nextSeqNum()
{
    // Post-increment hands out the old count, so the first field gets 0; after 65535 the 16-bit
    // counter starts again at 0. The atomic step keeps two threads from drawing the same count at
    // once. Copies keep the number of their source.
    return _fields_count++;
}

FieldDescr::FieldDescr() : _seqNum(nextSeqNum()) {}

FieldDescr::FieldDescr(const FieldProprties& properties, const QString& refTable,
                       const QString& displayColumn)
    : properties(properties), refTable(refTable), displayColumn(displayColumn), _seqNum(nextSeqNum())
{
}

FieldDescr::FieldDescr(const QString& value, const FieldProprties& properties, const QString& refTable,
                       const QString& displayColumn)
    : value(value), properties(properties), refTable(refTable), displayColumn(displayColumn),
      _seqNum(nextSeqNum())
{
}

FieldDescr& FieldDescr::setSimpleSqlDescr(const SqlFldType& type, const bool& notNull,
                                          const QVariant& defaultValue)
{
    sqlType = type;
    this->notNull = notNull;
    this->defaultValue = defaultValue;
    return *this;
}

FieldDescr& FieldDescr::setRefSqlDescr(const QString& refField, const SqlReferenceRelationType& onDelete,
                                       const SqlReferenceRelationType& onUpdate, const SqlFldType& type,
                                       const bool& notNull, const QVariant& defaultValue)
{
    setSimpleSqlDescr(type, notNull, defaultValue);
    this->refField = refField;
    sqlOnDelete = onDelete;
    sqlOnUpdate = onUpdate;
    return *this;
}

FieldDescr& FieldDescr::setRefSqlDescr(const SqlReferenceRelationType& onDelete,
                                       const SqlReferenceRelationType& onUpdate, const SqlFldType& type,
                                       const bool& notNull, const QVariant& defaultValue)
{
    // Shorthand for references to the id column.
    return setRefSqlDescr("id", onDelete, onUpdate, type, notNull, defaultValue);
}

FieldDescr& FieldDescr::setName(const QString& name)
{
    _name = name;
    return *this;
}

FieldDescr& FieldDescr::setSize(const quint16& size)
{
    _size = size;
    return *this;
}

FieldDescr& FieldDescr::appendFieldProperties(const FieldProprties& props)
{
    // Adding NotUpdated (0x200) to ForeignKey (0x4) gives 0x204.
    properties = properties | props;
    return *this;
}

FieldDescr& FieldDescr::resetFieldProperties(const FieldProprties& props)
{
    // Clears only the given bits: 0x204 without 0x200 leaves 0x4.
    properties = properties & ~props;
    return *this;
}
