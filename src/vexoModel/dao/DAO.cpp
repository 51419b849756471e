/*
 * Builds each SQL statement from the model's table name and field flags, runs it through the
 * DBSimple connection and puts found rows back into the model. The model is both input and output:
 * the caller sets the id, key or values in it first, and a successful read overwrites its fields.
 * Single-row reads meet in runSelectFirst, and writes can read the row back when _useRetMode is
 * on. A client's filter has to pass checkJsonWhere and checkJsonOrder before entriesList, which
 * tests the words but not whether a field is secret. Driver differences come down to one test:
 * what is not SQLite is treated as PostgreSQL.
 */
#include "vexoModel/dao/DAO.h"

#include "vexoCore/Location.h"
#include "vexoCore/SecretMask.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSqlRecord>
#include <QUuid>
#include <stdexcept>

namespace VexoModel
{
namespace
{
const QString SqliteDriver = QStringLiteral("QSQLITE");

[[noreturn]] void throwText(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// The words of the filter language, compared trimmed and without regard to
// letter case; the canonical (lower-case) form is what goes into SQL.
const QStringList& conditionWords()
{
    static const QStringList words = {"and", "or"};
    return words;
}

const QStringList& operationWords()
{
    static const QStringList words = {"=", "!=", ">", ">=", "<", "<=", "like"};
    return words;
}

// The word list must be lower-case, as only the text is normalised: " LIKE " becomes "like" and
// matches, while an empty text matches nothing.
bool isWord(const QStringList& words, const QString& text)
{
    return words.contains(text.trimmed().toLower());
}

// A JSON value that is not a string turns into an empty text here, which isOrderWord then refuses;
// " desc " becomes "DESC".
QString orderWord(const QJsonValue& value)
{
    return value.toString().trimmed().toUpper();
}

bool isOrderWord(const QString& upper)
{
    return upper == "ASC" || upper == "DESC";
}

// True when a JoinedValue field of the model brings refTable into the select already.
bool joinsTable(const ModelBase& model, const QString& refTable)
{
    // Scans the whole model because the callers select with an empty field list. They add their
    // own join only when this returns false, since PostgreSQL refuses the same table name twice in
    // one FROM clause.
    for (const FieldDescr& f : model.fieldsList())
    {
        if (f.has(FieldProprties::JoinedValue) && f.refTable == refTable)
            return true;
    }
    return false;
}

[[noreturn]] void throwFilter(const QString& where, int line, const QString& description)
{
    throwText(QString("'%1', line: '%2' descriptions: '%3'.").arg(where, QString::number(line), description));
}
} // namespace

DAO::DAO(VexoCore::SharedPointerEx<ModelBase> model, VexoCore::DBSimple* db) : _model(model), _db(db) {}

// Returns SQL text to be spliced into the statement, not a value to bind. For SQLite it is a
// literal number read from this machine's clock at each call, so two stamp fields of one insert
// may differ by a millisecond; otherwise it is an expression which the database evaluates.
QString DAO::nowValue() const
{
    if (_db->sqlDb().driverName() == SqliteDriver)
        return QString::number(QDateTime::currentMSecsSinceEpoch());
    return _db->nowMsecsSql;
}

// When no row is found the model is left as it was, so callers must look at the result before they
// use the model as loaded.
bool DAO::runSelectFirst(const QString& sql, const QMap<QString, QVariant>& params) const
{
    QSqlQuery query(_db->sqlDb());
    _db->execSelect(&query, sql, params);
    if (!query.first())
        return false;
    _model->populateFieldsList(query, false);
    return true;
}

// Gives "SELECT ... FROM ..." without a WHERE, so that callers can append joins and conditions.
// Each column is aliased with its field name: for the list {"type"} on table "archive" the text is
// "SELECT archive.type AS type FROM archive AS archive".
QString DAO::qrySelectFromConstructor(const QStringList& fields) const
{
    const QString& table = _model->tableName();
    const ModelBase::FieldsMap& all = _model->fieldsList();
    QList<ModelBase::FieldsMap::const_iterator> set;
    for (auto it = all.constBegin(); it != all.constEnd(); ++it)
    {
        // An empty list means all fields, and names unknown to the model are ignored. A joined
        // field in a partial list needs its foreign key in the list too, because the joins below
        // are built only from the fields collected here.
        if (fields.isEmpty() || fields.contains(it.key()))
            set.append(it);
    }

    QString sql = "SELECT ";
    QStringList joinedTables;
    for (const auto& it : set)
    {
        if (it->has(FieldProprties::Hidden | FieldProprties::NotStored))
            continue;
        if (it->has(FieldProprties::JoinedValue))
        {
            sql += it->refTable + "." + it->displayColumn;
            if (!joinedTables.contains(it->refTable))
                joinedTables.append(it->refTable);
        }
        else
        {
            sql += table + "." + it.key();
        }
        sql += " AS " + it.key() + ", ";
    }
    // Cuts the last ", ". At least one column must have been written, as the cut takes two
    // characters whatever they are.
    sql.chop(2);
    sql += " FROM " + table + " AS " + table;

    QStringList done;
    for (const auto& it : set)
    {
        if (!it->has(FieldProprties::ForeignKey) || it->has(FieldProprties::Hidden))
            continue;
        // A table is joined only when one of its columns was selected, and only once; if two
        // foreign keys lead to the same table, the first one met supplies the join condition.
        if (!joinedTables.contains(it->refTable) || done.contains(it->refTable))
            continue;
        // LEFT JOIN keeps rows whose reference is empty or has no match; their joined columns come
        // back as NULL.
        sql +=
            " LEFT JOIN " + it->refTable + " ON " + table + "." + it.key() + "=" + it->refTable + "." + "id";
        done.append(it->refTable);
    }
    return sql;
}

bool DAO::getByID() const
{
    const QString sql = qrySelectFromConstructor({}) + " WHERE " + _model->tableName() + ".id=:ID LIMIT 1";
    return runSelectFirst(sql, {{":ID", _model->idValue()}});
}

// The new id stays in the model even when no such row exists.
bool DAO::getByStrictID(const QVariant& id) const
{
    _model->setIdValue(id);
    return getByID();
}

// For {"type", "!id"} on table "archive" this adds " AND archive.type=:type" and " AND  NOT
// archive.id=:id", with both values taken from the model. A NULL column satisfies neither form,
// since comparing with NULL gives NULL in SQL.
void DAO::appendFurtherFields(const QStringList& fields, QString& sql, QMap<QString, QVariant>& params) const
{
    for (QString name : fields)
    {
        sql += " AND ";
        if (name.startsWith('!'))
        {
            sql += " NOT ";
            name.remove(0, 1);
        }
        params.insert(":" + name, _model->value(name));
        sql += _model->tableName() + "." + name + "=:" + name;
    }
}

// Finds, for instance, a duplicate: with keyField "archiveUuid" and fields {"!id"} it looks for
// another row that has the model's uuid but a different id. The values are read from the model
// before the found row replaces them.
bool DAO::getByUnique(const QString& keyField, QStringList fields) const
{
    const QString& table = _model->tableName();
    QMap<QString, QVariant> params{{":UF", _model->value(keyField)}};
    QString sql = qrySelectFromConstructor({}) + " WHERE " + table + "." + keyField + "=:UF";
    appendFurtherFields(fields, sql, params);
    sql += " LIMIT 1";
    return runSelectFirst(sql, params);
}

// refTriple must point to three strings: the foreign key field, a column of the table it refers
// to, and the value wanted there. The length cannot be checked here, unlike in the overload that
// takes a list.
bool DAO::getByUniqueAndRefs(const QString& keyField, const QString* const refTriple) const
{
    const QString& table = _model->tableName();
    const QString& refField = refTriple[0];
    const QString& refColumn = refTriple[1];
    const QString refTable = _model->getReference(refField)->tableName();

    QString sql = qrySelectFromConstructor({});
    // The reference is joined here only if the select has not joined it already. INNER JOIN is
    // enough, as the condition on the referred column would drop rows without a match anyway.
    if (!joinsTable(*_model, _model->getFieldDescr(refField).refTable))
        sql += " INNER JOIN " + refTable + " AS " + refTable + " ON " + refTable + "." + "id =" + table +
               "." + refField;
    sql += " WHERE " + table + "." + keyField + "=:UF" + " AND " + refTable + "." + refColumn + "=" + ":" +
           refField;
    sql += " LIMIT 1";
    return runSelectFirst(sql, {{":UF", _model->value(keyField)}, {":" + refField, QVariant(refTriple[2])}});
}

bool DAO::getByUniqueAndRefs(const QString& keyField, QList<QStringList> refTriples) const
{
    const QString& table = _model->tableName();
    QMap<QString, QVariant> params{{":UF", _model->value(keyField)}};
    QString joins;
    QString conditions;
    for (const QStringList& triple : refTriples)
    {
        // A short triple throws before any SQL runs; strings after the third are ignored.
        if (triple.size() < 3)
            throwText(QString("%1, reference triple must hold field, column and value").arg(VEXO_LOCATION));
        const QString& refField = triple[0];
        const QString& refColumn = triple[1];
        const QString refTable = _model->getReference(refField)->tableName();
        if (!joinsTable(*_model, _model->getFieldDescr(refField).refTable))
            joins += " INNER JOIN " + refTable + " AS " + refTable + " ON " + refTable + "." + "id" + "=" +
                     table + "." + refField;
        // The column is part of the placeholder, so conditions on different columns of one
        // reference keep separate values: field "rstIDDevice" and column "name" give
        // ":rstIDDevice_name".
        const QString placeholder = ":" + refField + "_" + refColumn;
        conditions += " AND " + refTable + "." + refColumn + "=" + placeholder;
        params.insert(placeholder, QVariant(triple[2]));
    }
    const QString sql = qrySelectFromConstructor({}) + joins + " WHERE " + table + "." + keyField + "=:UF" +
                        conditions + " LIMIT 1";
    return runSelectFirst(sql, params);
}

// Reads only the id and never loads the row, so unsaved values in the model survive, unlike with
// getByID.
bool DAO::recordIsExists() const
{
    QString sql = QStringLiteral(R"(
        SELECT id
        FROM tableNameValue
        WHERE id=:ID
        LIMIT 1
    )");
    // A table name cannot be bound as a parameter, so it is put into the text.
    sql.replace("tableNameValue", _model->tableName(), Qt::CaseSensitive);
    QSqlQuery query(_db->sqlDb());
    _db->execSelect(&query, sql, {{":ID", _model->idValue()}});
    return query.first();
}

void DAO::insert() const
{
    QString columns;
    QString values;
    const ModelBase::FieldsMap& all = _model->fieldsList();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it)
    {
        // The primary key is left to the database, and joined values belong to another table.
        if (it->has(FieldProprties::PrimaryKey | FieldProprties::JoinedValue | FieldProprties::NotStored))
            continue;
        columns += it.key() + ",";
        // Stamps and new uuids go straight into the SQL and not into the model. The model sees
        // them only through the getByID below, so with _useRetMode off it keeps its old values for
        // these fields.
        if (it->has(FieldProprties::NowOnUpdate | FieldProprties::NowOnInsert))
            values += nowValue();
        else if (it->has(FieldProprties::NewUuid))
            values += "'" + QUuid::createUuid().toString() + "'";
        else
            values += ":" + it.key();
        values += ",";
    }
    columns.chop(1);
    values.chop(1);
    const QString sql = " INSERT INTO " + _model->tableName() + " (" + columns + ") VALUES (" + values + ")";
    QMap<QString, QVariant> params;
    _model->bindStruct(params);
    QSqlQuery query(_db->sqlDb());
    _db->execUpdate(&query, sql, params);
    // The new id must be in the model before getByID, which searches by it.
    _model->setIdValue(query.lastInsertId());
    if (_useRetMode && !getByID())
        throwText(QString("%1 Failed to getByID(). Table: '%2'").arg(VEXO_LOCATION, _model->tableName()));
}

// Writes all updatable fields from the model, not just the changed ones, so the model should be
// loaded or completely filled first. The id in the WHERE comes from bindStruct as ":id".
bool DAO::updateByID() const
{
    QString sets;
    const ModelBase::FieldsMap& all = _model->fieldsList();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it)
    {
        if (it->has(FieldProprties::PrimaryKey | FieldProprties::NowOnInsert | FieldProprties::JoinedValue |
                    FieldProprties::NotUpdated | FieldProprties::NotStored))
            continue;
        sets += it.key() + "=" + (it->has(FieldProprties::NowOnUpdate) ? nowValue() : ":" + it.key()) + ",";
    }
    sets.chop(1);
    const QString sql = "UPDATE " + _model->tableName() + " SET " + sets + " WHERE id=:id";
    QMap<QString, QVariant> params;
    _model->bindStruct(params);

    QSqlQuery query(_db->sqlDb());
    // On PostgreSQL a failed statement blocks the rest of its transaction; going back to a
    // savepoint lets the caller carry on with it. SAVEPOINT needs an open transaction there, so
    // the caller must have begun one before turning this on.
    if (_useSavepoint)
        query.exec("SAVEPOINT point;");
    try
    {
        _db->execUpdate(&query, sql, params);
    }
    catch (const std::exception&)
    {
        if (_useSavepoint)
            query.exec("ROLLBACK TO point;");
        // The rollback comes first, then the error still reaches the caller.
        throw;
    }
    if (_useSavepoint)
        query.exec("RELEASE point;");
    // With _useRetMode on, a missing row shows as false. With it off the result is true even if no
    // row had the id.
    return _useRetMode ? getByID() : true;
}

// Updates chosen fields of the one row found by keyField. The key value is taken from the model
// after newValues has been applied, so it must either be in the model already or be given in
// newValues, such as {"id": 7, "final": true} with keyField "id".
void DAO::updateByParams(const QString& keyField, QMap<QString, QVariant> newValues) const
{
    const FieldDescr& key = _model->getFieldDescr(keyField);
    // A key that could match several rows would spread the new values over all of them, so it is
    // refused before the model is touched.
    if (!key.has(FieldProprties::PrimaryKey | FieldProprties::Unique | FieldProprties::NewUuid))
        throwText(QString("%1, key field '%2' is not unique").arg(VEXO_LOCATION, keyField));

    // Names that are not fields are dropped silently. erase returns the next position, which keeps
    // the loop valid while it removes entries.
    for (auto it = newValues.begin(); it != newValues.end();)
        it = _model->hasField(it.key()) ? std::next(it) : newValues.erase(it);

    const FieldProprties skipped = FieldProprties::PrimaryKey | FieldProprties::NowOnUpdate |
                                   FieldProprties::NowOnInsert | FieldProprties::JoinedValue |
                                   FieldProprties::NotUpdated | FieldProprties::NotStored;
    QStringList written;
    for (auto it = newValues.constBegin(); it != newValues.constEnd(); ++it)
    {
        // Fields that may not be written still get their value in the model, but they stay out of
        // the statement.
        _model->setValue(it.key(), it.value());
        if (!_model->getFieldDescr(it.key()).has(skipped))
            written.append(it.key());
    }

    QString sets;
    for (const QString& name : written)
        sets += name + "=:" + name + ", ";
    sets.chop(2);
    QString stamps;
    const ModelBase::FieldsMap& all = _model->fieldsList();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it)
    {
        // Each stamp starts with a comma so that it can follow the other assignments directly,
        // giving "a=:a,b=..." when a is written and b is a stamp.
        if (it->has(FieldProprties::NowOnUpdate) && !it->has(FieldProprties::NotUpdated))
            stamps += "," + it.key() + "=" + nowValue();
    }
    if (sets.isEmpty())
        stamps.remove(0, 1); // only the time stamps are written

    // With nothing to write and no stamps the UPDATE is skipped, but the row is still read back
    // below in _useRetMode.
    if (!sets.isEmpty() || !stamps.isEmpty())
    {
        const QString sql = "UPDATE " + _model->tableName() + " SET " + sets + stamps + " WHERE " + keyField +
                            "=:" + keyField;
        QMap<QString, QVariant> params{{":" + keyField, _model->value(keyField)}};
        for (const QString& name : written)
            params.insert(":" + name, _model->value(name));
        _db->execUpdate(sql, params);
    }
    // The read-back is also what reveals a missing row; without _useRetMode an update that matched
    // nothing passes unnoticed.
    if (_useRetMode && !getByUnique(keyField))
        throwText(QString("%1, failed to getByUnique. keyParName: '%2'").arg(VEXO_LOCATION, keyField));
}

// Returns true whether or not the row existed, and does not spare row 1 as the other deletes do.
bool DAO::deleteByID() const
{
    _db->execUpdate("DELETE  FROM " + _model->tableName() + " WHERE id=:ID", {{":ID", _model->idValue()}});
    return true;
}

// Deletes all rows whose field equals the model's value, narrowed by the further fields. Row 1 is
// kept even if it matches, as in clearTable and the list query.
void DAO::deleteByField(const QString& field, QStringList fields) const
{
    const QString& table = _model->tableName();
    QMap<QString, QVariant> params{{":fieldName", _model->value(field)}};
    QString sql = "DELETE  FROM " + table + " WHERE id > 1 AND " + field + "=:fieldName";
    appendFurtherFields(fields, sql, params);
    _db->execUpdate(sql, params);
}

void DAO::clearTable()
{
    _db->execUpdate("DELETE  FROM " + _model->tableName() + " WHERE id > 1 ", {});
}

void DAO::entriesList(QSqlQuery* const query, const QStringList& fields, const QJsonObject& order,
                      const quint64& limit, const QJsonArray& where, const QString& endCondition) const
{
    const QString& table = _model->tableName();
    // The bracket opened here is closed after the last group, so endCondition applies to the
    // filter as a whole. endCondition is inserted as it stands and must bring its own leading
    // "AND".
    QString sql = qrySelectFromConstructor(fields) + " WHERE (" + table + ".id>1";
    QMap<QString, QVariant> params;
    QStringList secretPlaceholders;
    const bool postgres = _db->sqlDb().driverName() != SqliteDriver;
    bool widened = false;
    int n = 0;
    for (const QJsonValue& groupValue : where)
    {
        const QJsonObject group = groupValue.toObject();
        const QString condition = group.value("condition").toString();
        const QJsonArray expressions = group.value("expressions").toArray();
        // An incomplete group is skipped here, whereas checkJsonWhere refuses one without a
        // condition.
        if (condition.isEmpty() || expressions.isEmpty())
            continue;
        if (!isWord(conditionWords(), condition))
            throwFilter(VEXO_LOCATION, __LINE__, "group condition is wrong");
        const QString groupWord = condition.trimmed().toLower();
        widened = widened || groupWord == "or";
        QString text = " " + groupWord + " (";
        QString separator = " ";
        for (const QJsonValue& exprValue : expressions)
        {
            const QJsonObject expr = exprValue.toObject();
            const QString role = expr.value("role").toString();
            const QString operation = expr.value("operation").toString();
            const QString exprCondition = expr.value("condition").toString();
            // Counted before the skip below and across all groups, so numbers may have gaps but
            // never repeat: if the first expression is skipped, the second uses ":json_value_1".
            const int number = n++;
            if (role.isEmpty() || operation.isEmpty() || exprCondition.isEmpty())
                continue;
            if (!isWord(conditionWords(), exprCondition))
                throwFilter(VEXO_LOCATION, __LINE__, "expression condition is wrong");
            if (!isWord(operationWords(), operation))
                throwFilter(VEXO_LOCATION, __LINE__, "operation is wrong");
            const FieldDescr& field = _model->getFieldDescr(role);
            if (field.has(FieldProprties::NotStored))
                throwFilter(VEXO_LOCATION, __LINE__, "role is wrong");
            text += separator + " ";
            // An expression's condition links it to the next one, and the last one's is checked
            // but unused. A with "or", B with "and", then C give "A or B and C", which SQL reads
            // as A or (B and C).
            separator = exprCondition.trimmed().toLower();
            // WHERE cannot use the select's aliases, so a joined field is named by its real table
            // and column. That table must be joined by the select, which a partial field list has
            // to allow for.
            text += field.has(FieldProprties::JoinedValue) ? field.refTable + "." + field.displayColumn
                                                           : table + "." + role;
            const QString placeholder = QString(":json_value_%1").arg(number);
            QString word = operation.trimmed().toLower();
            // SQLite's LIKE ignores letter case; PostgreSQL's ILIKE does the same.
            if (word == "like" && postgres)
                word = "ILIKE";
            text += " " + word + " " + placeholder + " ";
            params.insert(placeholder, expr.value("value").toVariant());
            if (VexoCore::SecretMask::isSecretKey(role))
                secretPlaceholders.append(placeholder);
        }
        sql += text + ")";
    }
    sql += ") ";
    // An "or" group widens everything written before it; row 1 stays out.
    if (widened)
        sql += "AND " + table + ".id>1 ";
    sql += endCondition + " ORDER BY ";

    if (order.isEmpty())
    {
        sql += table + "." + "id" + " DESC";
    }
    else
    {
        // QJsonObject keeps its keys sorted, so the sort priority follows the names and not the
        // order in which they were written: {"type": "ASC", "dtStart": "DESC"} sorts by dtStart
        // first, then by type.
        for (auto it = order.constBegin(); it != order.constEnd(); ++it)
        {
            const QString direction = orderWord(it.value());
            if (!isOrderWord(direction))
                throwText(QString("%1, order value of field '%2' is out of set [ASC, DESC]. Value: '%3'")
                              .arg(VEXO_LOCATION, it.key(), direction));
            if (!_model->hasField(it.key()) || _model->getFieldDescr(it.key()).has(FieldProprties::NotStored))
                throwText(
                    QString("%1, field '%2' is absent table: '%3'").arg(VEXO_LOCATION, it.key(), table));
            const FieldDescr& field = _model->getFieldDescr(it.key());
            const QString column = field.has(FieldProprties::JoinedValue)
                                       ? field.refTable + "." + field.displayColumn
                                       : table + "." + it.key();
            sql += " " + column + " " + direction;
            // PostgreSQL sorts NULL last when ascending; SQLite first.
            if (postgres)
                sql += direction == "ASC" ? " NULLS FIRST" : " NULLS LAST";
            sql += ",";
        }
        sql.chop(1);
        // Rows with equal sort keys come in the same order on both servers.
        if (!order.contains("id"))
            sql += ", " + table + ".id DESC";
    }
    // A limit of 0 means no limit.
    if (limit > 0)
        sql += " LIMIT " + QString::number(limit);
    try
    {
        _db->execSelect(query, sql, params);
    }
    catch (const std::exception& e)
    {
        // Values compared with secret fields stay out of error texts.
        QStringList secrets;
        // The text form is needed because the masking looks for these values inside the error
        // message.
        for (const QString& placeholder : secretPlaceholders)
            secrets << params.value(placeholder).toString();
        throw std::runtime_error(
            VexoCore::DBSimple::maskQuotedValues(QString::fromStdString(e.what()), secrets).toStdString());
    }
}

// Stricter than entriesList: empty words are refused instead of skipped, and an entry that is not
// a JSON object fails too, as it reads as an object without a condition. An empty array passes.
void DAO::checkJsonWhere(const QJsonArray& groups) const
{
    for (const QJsonValue& groupValue : groups)
    {
        const QJsonObject group = groupValue.toObject();
        if (!isWord(conditionWords(), group.value("condition").toString()))
            throwText(QString("'%1', descriptions: '%2'.").arg(VEXO_LOCATION, "group condition is wrong"));
        for (const QJsonValue& exprValue : group.value("expressions").toArray())
        {
            const QJsonObject expr = exprValue.toObject();
            if (!isWord(conditionWords(), expr.value("condition").toString()))
                throwFilter(VEXO_LOCATION, __LINE__, "expression condition is wrong");
            const QString role = expr.value("role").toString().trimmed();
            // A filter on a Hidden field (the password hash) would let a
            // client probe values it may not read.
            if (!_model->hasField(role) || isSecretField(role) ||
                _model->getFieldDescr(role).has(FieldProprties::NotStored))
                throwFilter(VEXO_LOCATION, __LINE__, "role is wrong");
            if (!isWord(operationWords(), expr.value("operation").toString()))
                throwFilter(VEXO_LOCATION, __LINE__, "operation is wrong");
        }
    }
}

// An empty order passes, and entriesList then sorts by id, newest first.
void DAO::checkJsonOrder(const QJsonObject& order) const
{
    for (auto it = order.constBegin(); it != order.constEnd(); ++it)
    {
        const QString direction = orderWord(it.value());
        if (!isOrderWord(direction))
            throwText(QString("%1, order value of field '%2' is out of set [ASC, DESC]. Value: '%3'")
                          .arg(VEXO_LOCATION, it.key(), direction));
        if (!_model->hasField(it.key()) || isSecretField(it.key()) ||
            _model->getFieldDescr(it.key()).has(FieldProprties::NotStored))
            throwText(QString("%1, field '%2' is absent table: '%3'")
                          .arg(VEXO_LOCATION, it.key(), _model->tableName()));
    }
}

bool DAO::isSecretField(const QString& name) const
{
    // The descriptor is read only for known names. False therefore does not mean that a name may
    // be used, which is why the checks above test hasField as well.
    if (!_model->hasField(name))
        return false;
    return _model->getFieldDescr(name).has(FieldProprties::Hidden | FieldProprties::Secret) ||
           VexoCore::SecretMask::isSecretKey(name);
}

bool DAO::isMaskedField(const QString& name) const
{
    const QString field = name.trimmed();
    // A true isSecretField proves that the field exists, so the descriptor can be read after it.
    return isSecretField(field) && !_model->getFieldDescr(field).has(FieldProprties::Hidden);
}

// Looks only at the names in the filter, not at values or operations, and stops at the first
// masked field. Sorting counts as well as comparing, since the order of rows also depends on the
// masked value.
bool DAO::filterNamesSecret(const QJsonArray& where, const QJsonObject& order) const
{
    for (auto it = order.constBegin(); it != order.constEnd(); ++it)
        if (isMaskedField(it.key()))
            return true;
    for (const QJsonValue& group : where)
        for (const QJsonValue& expr : group.toObject().value("expressions").toArray())
            if (isMaskedField(expr.toObject().value("role").toString()))
                return true;
    return false;
}
} // namespace VexoModel
