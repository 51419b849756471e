/*
 * Stores rows as maps and answers views by role number, which is a position in m_roleList shifted
 * by FirstRole. addRow is the main way in: findPosition looks the id up by binary search, then the
 * row is merged or inserted at the place that keeps ids descending, and trimToLimit enforces the
 * record's limit. The search relies on that order, so no other path may insert rows or change an
 * id out of order. setModel comes first, since without a record setData refuses writes and
 * roleNames is empty.
 */
#include "vexoClientController/model/OriginalModel.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoModel/model/ModelBase.h"

#include <QDebug>
#include <limits>

OriginalModel::OriginalModel(QObject* parent) : QAbstractListModel(parent) {}

void OriginalModel::setModel(const QSharedPointer<VexoModel::ModelBase>& model)
{
    // A null record is ignored and leaves an earlier binding in force.
    if (model.isNull())
        return;
    m_model = model;
    m_roleList = model->fieldsList().keys();
}

int OriginalModel::roleIndex(const QString& name) const
{
    const int index = m_roleList.indexOf(name);
    if (index < 0)
    {
        // data() receives just a number, so the name is kept here for its log message. MissingRole
        // lies one below FirstRole, which is how data() and setData() recognise it.
        m_lastMissingRole = name;
        return MissingRole;
    }
    return FirstRole + index;
}

int OriginalModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant OriginalModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_rows.size())
        return QVariant();
    if (role < FirstRole)
    {
        QString text;
        // The temporary QDebug writes into text and is flushed when it is destroyed at the end of
        // this statement, so text is complete before it is logged.
        QDebug(&text) << "Critical Error: role" << m_lastMissingRole << "not found in role list"
                      << m_roleList;
        VexoCore::Log::get("main")->critical("{}", text.toStdString());
        return QVariant();
    }
    const int roleNumber = role - FirstRole;
    if (roleNumber >= m_roleList.size())
        return QVariant();
    return m_rows.at(row).value(m_roleList.at(roleNumber));
}

// Emits no dataChanged, contrary to the usual Qt habit. addRow and updateValue emit it themselves,
// so a row with many changed fields costs one signal; a new caller must do the same.
bool OriginalModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int row = index.row();
    if (m_model.isNull() || row < 0 || row >= m_rows.size())
        return false;
    const int roleNumber = role - FirstRole;
    if (roleNumber < 0 || roleNumber >= m_roleList.size())
        return false;
    m_rows[row].insert(m_roleList.at(roleNumber), value);
    return true;
}

QHash<int, QByteArray> OriginalModel::roleNames() const
{
    QHash<int, QByteArray> names;
    if (m_model.isNull())
        return names;
    // The inverse of roleIndex: with the list "dtUpdate", "id" the numbers are FirstRole and
    // FirstRole + 1.
    for (int i = 0; i < m_roleList.size(); ++i)
        names.insert(FirstRole + i, m_roleList.at(i).toLatin1());
    return names;
}

qint64 OriginalModel::toInt64(const QVariant& value, bool* ok)
{
    bool converted = false;
    qint64 result = 0;
    if (value.type() == QVariant::String)
    {
        const QString text = value.toString().trimmed();
        // Integer parsing comes first because a double holds only 53 bits exactly and could alter
        // a large id. The fallback takes texts such as "1e3", giving 1000, or "12.7", cut to 12.
        result = text.toLongLong(&converted);
        if (!converted)
        {
            const double number = text.toDouble(&converted);
            result = converted ? qint64(number) : 0;
        }
    }
    else if (value.isValid() && !value.isNull())
    {
        result = value.toLongLong(&converted);
    }
    if (ok)
        *ok = converted;
    return result;
}

qint64 OriginalModel::rowInt64(int row, const QString& role, bool* ok) const
{
    return toInt64(data(index(row), roleIndex(role)), ok);
}

// Finds the first row whose id is not above the wanted one. With ids 90, 70, 50, 30 and 60 wanted,
// mid 1 (70) moves lo to 2, mid 2 (50) moves hi to 2, and the result is (2, false), between 70 and
// 50.
std::pair<int, bool> OriginalModel::findPosition(const QVariant& id) const
{
    if (m_rows.isEmpty())
        return {0, false};
    const qint64 wanted = toInt64(id);
    int hi = m_rows.size() - 1;
    int lo = 0;
    while (lo < hi)
    {
        const int mid = lo + (hi - lo) / 2;
        if (wanted < rowInt64(mid, "id"))
            lo = mid + 1;
        else
            hi = mid;
    }
    // A row without a readable id converts to 0; ok keeps it from passing as a match for a wanted
    // 0.
    bool ok = false;
    const qint64 atHi = rowInt64(hi, "id", &ok);
    if (ok && atHi == wanted)
        return {hi, true};
    // The id at hi can still be above the wanted one only when hi is the last row, and then the
    // new row goes after it: 10 in the example gives 4.
    const int position = wanted < atHi ? hi + 1 : hi;
    return {qMax(position, 0), false};
}

int OriginalModel::checkValueByRole(const QString& role, const QVariant& value) const
{
    if (role == QLatin1String("id"))
    {
        // Passing the id as text lets 42 and "42" find the same row. Fields other than "id" have
        // no order to use and are scanned for the first match.
        const auto position = findPosition(value.toString());
        return position.second ? position.first : -1;
    }
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).value(role) == value)
            return row;
    return -1;
}

int OriginalModel::checkValueByRole(const QStringList& roles, const QVariantList& values) const
{
    // Every role needs a value; surplus values are ignored. An empty role list matches the first
    // row, if there is one.
    if (values.size() < roles.size())
        return -1;
    for (int row = 0; row < m_rows.size(); ++row)
    {
        const QVariantMap& map = m_rows.at(row);
        bool matches = true;
        for (int j = 0; j < roles.size(); ++j)
            matches = (map.value(roles.at(j)) == values.at(j)) && matches;
        if (matches)
            return row;
    }
    return -1;
}

int OriginalModel::findId(const QString& id) const
{
    return checkValueByRole(QStringLiteral("id"), id);
}

// Returns the whole map, which may hold keys outside the role list, because addRow stores a new
// row unfiltered.
QVariantMap OriginalModel::originalData(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return QVariantMap();
    return m_rows.at(row);
}

QVariant OriginalModel::originalData(int row, const QString& role) const
{
    return data(index(row), roleIndex(role));
}

QVariant OriginalModel::originalData(const QString& parameterRole, const QString& parameter,
                                     const QString& valueRole) const
{
    // Compares as text, so a stored number 7 is found by "7"; the first match wins.
    for (int row = 0; row < m_rows.size(); ++row)
        if (data(index(row), roleIndex(parameterRole)).toString() == parameter)
            return data(index(row), roleIndex(valueRole));
    return QVariant();
}

void OriginalModel::addRow(const QVariantMap& mapParams)
{
    const auto position = findPosition(mapParams.value(QStringLiteral("id")));
    const QVariant newDtUpdate = mapParams.value(QStringLiteral("dtUpdate"));
    if (position.second)
    {
        const int row = position.first;
        bool update = true;
        // Keeps late, older data from overwriting newer: with 200 stored, 150 is skipped and 200
        // is applied again. An incoming row without "dtUpdate" is applied regardless.
        if (!newDtUpdate.toString().isEmpty())
            update = toInt64(newDtUpdate) >= rowInt64(row, QStringLiteral("dtUpdate"));
        if (update)
        {
            const QModelIndex changed = index(row);
            // Merges: fields absent from mapParams keep their stored values, and unknown keys are
            // dropped.
            for (auto it = mapParams.cbegin(); it != mapParams.cend(); ++it)
                if (m_roleList.contains(it.key()))
                    setData(changed, it.value(), roleIndex(it.key()));
            emit dataChanged(changed, changed, {});
            emit dataListChanged(row);
        }
    }
    else
    {
        // Qt requires this announcement before the rows change and endInsertRows after, or
        // attached views lose step with the data.
        beginInsertRows(QModelIndex(), position.first, position.first);
        m_rows.insert(position.first, mapParams);
        endInsertRows();
        emit rowCountChanged(m_rows.size());
        // Runs after the insertion, so the new row itself is removed if its "dtUpdate" is the
        // smallest.
        trimToLimit();
    }
    // Raised even when the row was skipped or trimmed, and never lowered here.
    const qint64 dtUpdate = toInt64(newDtUpdate);
    if (dtUpdate > m_maxDtUtcLastUpdate)
        m_maxDtUtcLastUpdate = dtUpdate;
}

void OriginalModel::trimToLimit()
{
    // A limit of 0 means no limit. One row goes per call, which is enough because addRow inserts
    // one at a time.
    if (m_model.isNull() || m_model->limit() == 0 || quint64(m_rows.size()) <= m_model->limit())
        return;
    int oldest = -1;
    qint64 oldestDtUpdate = std::numeric_limits<qint64>::max();
    for (int row = 0; row < m_rows.size(); ++row)
    {
        const qint64 dtUpdate = rowInt64(row, QStringLiteral("dtUpdate"));
        // The strict comparison keeps the first of equal rows: for 500, 300, 400, 300 row 1 is
        // removed. A missing "dtUpdate" counts as 0.
        if (dtUpdate < oldestDtUpdate)
        {
            oldestDtUpdate = dtUpdate;
            oldest = row;
        }
    }
    if (oldest < 0)
        return;
    beginRemoveRows(QModelIndex(), oldest, oldest);
    m_rows.remove(oldest);
    endRemoveRows();
    emit rowCountChanged(m_rows.size());
}

void OriginalModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// Hides the non-virtual QAbstractItemModel::removeRow and does not override it, so a call through
// a base class pointer does not arrive here.
void OriginalModel::removeRow(int row, const QModelIndex& parent)
{
    if (!parent.isValid() && row >= 0 && row < m_rows.size())
    {
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.remove(row);
        endRemoveRows();
    }
    emit rowCountChanged(m_rows.size());
}

void OriginalModel::delRow(const QString& id)
{
    const int row = findId(id);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.remove(row);
    endRemoveRows();
}

QVariantList OriginalModel::rows() const
{
    QVariantList list;
    list.reserve(m_rows.size());
    for (const QVariantMap& row : m_rows)
        list.append(row);
    return list;
}

QString OriginalModel::roleTitle(const QString& role) const
{
    if (m_model.isNull())
        return QString();
    const auto& fields = m_model->fieldsList();
    const auto it = fields.constFind(role);
    return it == fields.constEnd() ? QString() : it->name();
}

// Role numbers are positions in this list, so a new order renumbers them. The rows are keyed by
// name and stay valid.
void OriginalModel::setRoleList(const QStringList& list)
{
    m_roleList = list;
}

QString OriginalModel::getFieldName(const QString& role) const
{
    if (m_model.isNull())
        return QString();
    try
    {
        // getFieldDescr may throw; the result is then the empty text below, as it is without a
        // record.
        return static_cast<const VexoModel::ModelBase&>(*m_model).getFieldDescr(role).name();
    }
    VEXO_CATCH_ALL("main")
    return QString();
}

qlonglong OriginalModel::getSeqNum(const QString& role) const
{
    if (m_model.isNull())
        return -1;
    try
    {
        return static_cast<const VexoModel::ModelBase&>(*m_model).getFieldDescr(role).seqNum();
    }
    VEXO_CATCH_ALL("main")
    return -1;
}

QStringList OriginalModel::getRoleListForQml() const
{
    return m_roleList;
}

void OriginalModel::updateValue(const QString& id, const QString& role, const QVariant& value,
                                bool useRefresh)
{
    const int row = checkValueByRole(QStringLiteral("id"), id);
    if (row >= 0)
        updateValue(row, role, value, useRefresh);
}

void OriginalModel::updateValue(int row, const QString& role, const QVariant& value, bool useRefresh)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const int roleNumber = roleIndex(role);
    const QModelIndex changed = index(row);
    // An equal value causes neither a write nor a signal, which spares views a needless redraw.
    if (data(changed, roleNumber) == value)
        return;
    setData(changed, value, roleNumber);
    // With useRefresh false a caller can change many values silently and then call refresh() once.
    if (useRefresh)
        emit dataChanged(changed, changed, {});
}

void OriginalModel::refresh()
{
    // Without rows there is no valid first or last index to report.
    if (m_rows.isEmpty())
        return;
    emit dataChanged(index(0), index(m_rows.size() - 1), {});
}

qlonglong OriginalModel::maxDtUtcLastUpdate() const
{
    return m_maxDtUtcLastUpdate;
}

void OriginalModel::setMaxDtUtcLastUpdate(qlonglong value)
{
    m_maxDtUtcLastUpdate = value;
}

qlonglong OriginalModel::limit() const
{
    // 0 stands both for an unbound record and for no limit.
    return m_model.isNull() ? 0 : qlonglong(m_model->limit());
}

bool OriginalModel::dataAtLeastLoaded() const
{
    return m_dataAtLeastLoaded;
}

void OriginalModel::setDataAtLeastLoaded(bool value)
{
    // Signals real changes only, so a two-way QML binding settles.
    if (value == m_dataAtLeastLoaded)
        return;
    m_dataAtLeastLoaded = value;
    emit dataAtLeastLoadedChanged(value);
}
