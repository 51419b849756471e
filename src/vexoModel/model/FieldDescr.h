#pragma once
// One field of a model record: caption, value, property bits, column type and
// constraints, reference to another table. Thread: none of its own; lives
// inside the model that owns it (a value type).
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <atomic>

// Property bits of a field; several combine. Tested by fixed masks, see the
// users in ModelBase, DAO and ModelTableCreator.
enum class FieldProprties : quint16
{
    Plain = 0x1,
    PrimaryKey = 0x2,
    ForeignKey = 0x4,
    NowOnUpdate = 0x8,
    NowOnInsert = 0x10,
    Unique = 0x20,
    JoinedValue = 0x40,
    NewUuid = 0x100,
    NotUpdated = 0x200,
    Hidden = 0x400,
    // A secret that answers show masked (passwords, keys, tokens, source
    // URLs that carry credentials): never a filter or order field of a
    // client's list, so its value cannot be probed by comparison.
    Secret = 0x800,
    Indexed = 0x1000,
    NotStored = 0x2000,
};

constexpr FieldProprties operator|(FieldProprties a, FieldProprties b)
{
    return static_cast<FieldProprties>(static_cast<quint16>(a) | static_cast<quint16>(b));
}
constexpr FieldProprties operator&(FieldProprties a, FieldProprties b)
{
    return static_cast<FieldProprties>(static_cast<quint16>(a) & static_cast<quint16>(b));
}
constexpr FieldProprties operator~(FieldProprties a)
{
    return static_cast<FieldProprties>(~static_cast<quint16>(a));
}
// True when any bit of mask is set in props.
constexpr bool hasAny(FieldProprties props, FieldProprties mask)
{
    return static_cast<quint16>(props & mask) != 0;
}
constexpr bool hasAny(FieldProprties props, quint16 mask)
{
    return (static_cast<quint16>(props) & mask) != 0;
}

enum class SqlFldType : quint8
{
    Integer = 1,
    BigInt = 2,
    Real = 3,
    Double = 4,
    Varchar = 5,
    Text = 6,
    Bool = 7,
};

enum class SqlReferenceRelationType : quint8
{
    Restrict = 0,
    NoAction = 1,
    Cascade = 2,
    SetNull = 3,
    SetDefault = 4,
};

enum class SqlServerType : quint8
{
    Sqlite = 0,
    Postgres = 1,
};

enum class ServerType : quint8
{
    Undefined = 0,
    MediaServer = 1,
};

class FieldDescr
{
public:
    FieldDescr();
    FieldDescr(const FieldProprties& properties, const QString& refTable, const QString& displayColumn);
    FieldDescr(const QString& value, const FieldProprties& properties, const QString& refTable,
               const QString& displayColumn);
    FieldDescr(const FieldDescr& other) = default;
    FieldDescr(FieldDescr&& other) = default;
    FieldDescr& operator=(const FieldDescr& other) = default;
    FieldDescr& operator=(FieldDescr&& other) = default;

    FieldDescr& setSimpleSqlDescr(const SqlFldType& type, const bool& notNull, const QVariant& defaultValue);
    FieldDescr& setRefSqlDescr(const QString& refField, const SqlReferenceRelationType& onDelete,
                               const SqlReferenceRelationType& onUpdate, const SqlFldType& type,
                               const bool& notNull, const QVariant& defaultValue);
    FieldDescr& setRefSqlDescr(const SqlReferenceRelationType& onDelete,
                               const SqlReferenceRelationType& onUpdate, const SqlFldType& type,
                               const bool& notNull, const QVariant& defaultValue);
    FieldDescr& setName(const QString& name);
    FieldDescr& setSize(const quint16& size);
    FieldDescr& appendFieldProperties(const FieldProprties& props);
    FieldDescr& resetFieldProperties(const FieldProprties& props);

    bool has(FieldProprties mask) const { return hasAny(properties, mask); }

    quint16 seqNum() const { return _seqNum; }
    void setSeqNum(const quint16& seqNum) { _seqNum = seqNum; }
    const QString& name() const { return _name; }
    quint16 size() const { return _size; }
    SqlReferenceRelationType getSqlOnDelete() const { return sqlOnDelete; }
    SqlReferenceRelationType getSqlOnUpdate() const { return sqlOnUpdate; }
    void setSqlOnDelete(const SqlReferenceRelationType& rule) { sqlOnDelete = rule; }
    void setSqlOnUpdate(const SqlReferenceRelationType& rule) { sqlOnUpdate = rule; }

    // Read and written directly by the data model's classes.
    QVariant value;
    FieldProprties properties = FieldProprties::Plain;
    SqlFldType sqlType = static_cast<SqlFldType>(0);
    QString refTable;
    QString refField;
    SqlReferenceRelationType sqlOnDelete = SqlReferenceRelationType::NoAction;
    SqlReferenceRelationType sqlOnUpdate = SqlReferenceRelationType::NoAction;
    QString displayColumn;
    QVariant defaultValue;
    bool notNull = false;

private:
    static quint16 nextSeqNum();

    quint16 _seqNum = 0;
    QString _name;
    quint16 _size = 0;
    // Models are built in several threads (one per client connection).
    static std::atomic<quint16> _fields_count;
};
