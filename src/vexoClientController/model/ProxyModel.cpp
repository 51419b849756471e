/*
 * Decides which source rows are shown and in what order. A row must pass rolesAccept, which
 * evaluates the hard filter records group by group, and then textAccepts, which looks for the
 * pattern in the fields no record uses. Changes to fields or records go through
 * rebuildSearchFields, which refilters at once unless prepare mode holds it back until endPrepare.
 * Sorting runs through sort and sortRows, which share m_sortMutex. The lookups take rows of the
 * filtered and sorted view, while the filter and lessThan read the source model directly.
 */
#include "vexoClientController/model/ProxyModel.h"

#include "vexoClientController/model/OriginalModel.h"
#include "vexoCore/Log.h"
#include "vexoModel/model/ModelBase.h"

#include <QRegularExpression>

namespace
{
QString filterLocation()
{
    return QStringLiteral(__FILE__ "::ProxyModel::filterAcceptsRow");
}

// The text is passed as an argument of "{}", so braces in an operation or connective are not read
// as format fields.
void critical(const QString& text)
{
    VexoCore::Log::get("main")->critical("{}", text.toStdString());
}

// Joins two results with "and"/"or"; false in *valid for any other word.
bool join(const QString& connective, bool left, bool right, bool* valid)
{
    *valid = true;
    // The match is case-sensitive: "AND" counts as unknown.
    if (connective == QLatin1String("and"))
        return left && right;
    if (connective == QLatin1String("or"))
        return left || right;
    *valid = false;
    // The right-hand result is dropped: join("xor", true, false) gives true with *valid false.
    return left;
}
} // namespace

ProxyModel::ProxyModel() : QSortFilterProxyModel(nullptr)
{
    // A record whose group is missing rejects the row, and records go to "default" unless told
    // otherwise, so this group has to exist from the start. Without records it stays true, and
    // "true and X" is X, so it does not sway the groups after it.
    appendHardFilterGroup(QStringLiteral("default"), QStringLiteral("and"));
    // With dynamic mode off, Qt neither refilters nor sorts again when source data changes:
    // onDataChanged refilters, and the order waits for sortRows. It also lets a repeated sort by
    // the same column and order run again.
    setDynamicSortFilter(false);
    connect(this, &QSortFilterProxyModel::sourceModelChanged, this, &ProxyModel::onSourceModelChanged);
}

void ProxyModel::sort(int column, Qt::SortOrder order)
{
    // std::mutex is not recursive, so code already holding it must call the base class sort, as
    // sortRows does; calling this override there would lock twice in one thread.
    std::lock_guard<std::mutex> lock(m_sortMutex);
    QSortFilterProxyModel::sort(column, order);
}

int ProxyModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : QSortFilterProxyModel::rowCount(QModelIndex());
}

int ProxyModel::roleIndex(const QString& name) const
{
    return m_originalModel ? m_originalModel->roleIndex(name) : OriginalModel::MissingRole;
}

int ProxyModel::fieldType(const QString& name) const
{
    if (!m_originalModel || m_originalModel->model().isNull())
        return 0;
    const auto& fields = m_originalModel->model()->fieldsList();
    const auto it = fields.constFind(name);
    return it == fields.constEnd() ? 0 : int(it->sqlType);
}

// The result is a row of the view, valid until the next filter or sort; among several matches the
// first in the present order wins.
int ProxyModel::checkValueByRole(const QString& role, const QVariant& value) const
{
    if (!m_originalModel)
        return -1;
    const int roleNumber = roleIndex(role);
    for (int row = 0; row < rowCount(); ++row)
        if (data(index(row, 0), roleNumber) == value)
            return row;
    return -1;
}

// values.at(j) belongs to roles.at(j), and all pairs must match; surplus values are ignored. An
// empty role list matches the first row, if there is one.
int ProxyModel::checkValueByRole(const QStringList& roles, const QVariantList& values) const
{
    if (!m_originalModel || values.size() < roles.size())
        return -1;
    QVector<int> roleNumbers;
    for (const QString& role : roles)
        roleNumbers.append(roleIndex(role));
    for (int row = 0; row < rowCount(); ++row)
    {
        bool matches = true;
        for (int j = 0; j < roleNumbers.size(); ++j)
            matches = (data(index(row, 0), roleNumbers.at(j)) == values.at(j)) && matches;
        if (matches)
            return row;
    }
    return -1;
}

void ProxyModel::setFilterPattern(const QString& filterPattern)
{
    if (filterPattern == filterRegularExpression().pattern())
        return;
    QString pattern = filterPattern;
    if (m_extendedSearch)
    {
        const QStringList parts =
            filterPattern.split(QLatin1Char(' '), Qt::KeepEmptyParts, Qt::CaseSensitive);
        if (parts.size() > 1)
        {
            // Each word becomes a lookahead: "red car" turns into "(?=.*red)(?=.*car)" and finds
            // both words in any order, but within one field. A trailing space adds an empty
            // "(?=.*)", which excludes nothing.
            pattern.clear();
            for (const QString& part : parts)
                pattern += QStringLiteral("(?=.*") + part + QLatin1Char(')');
        }
    }
    // This call refilters by itself, in prepare mode too, so the rowCount below already counts the
    // rows of the new pattern.
    setFilterRegularExpression(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    m_filterRowCount = rowCount();
    emit filterFinished();
}

void ProxyModel::setFilterFields(const QStringList& filterRoleList)
{
    m_filterFields = filterRoleList;
    rebuildSearchFields();
}

QVariant ProxyModel::proxyData(int row, const QString& role) const
{
    if (!m_originalModel || row < 0 || row >= rowCount())
        return QVariant();
    return data(index(row, 0), roleIndex(role));
}

// Compares as text, so the parameter "7" finds a number 7. Rows hidden by the filter are not
// searched.
QVariant ProxyModel::proxyData(const QString& parameterRole, const QString& parameter,
                               const QString& valueRole) const
{
    if (!m_originalModel)
        return QVariant();
    const int parameterNumber = roleIndex(parameterRole);
    for (int row = 0; row < rowCount(); ++row)
        if (data(index(row, 0), parameterNumber).toString() == parameter)
            return data(index(row, 0), roleIndex(valueRole));
    return QVariant();
}

// Opens the protected base method to callers and, unlike refilterUnlessPreparing, ignores prepare
// mode.
void ProxyModel::invalidateFilter()
{
    QSortFilterProxyModel::invalidateFilter();
}

void ProxyModel::refilterUnlessPreparing()
{
    if (!m_isPrepareMode)
        QSortFilterProxyModel::invalidateFilter();
}

void ProxyModel::sortRows(const QString& role, Qt::SortOrder order)
{
    if (role != m_sortedRole)
    {
        m_sortedRole = role;
        emit sortedRoleChanged(role);
    }
    emit sortStarted();
    setSortRole(roleIndex(role));
    {
        // The lock covers only the sort itself, so a slot on sortStarted or sortFinished may sort
        // again without blocking on the mutex.
        std::lock_guard<std::mutex> lock(m_sortMutex);
        QSortFilterProxyModel::sort(0, order);
    }
    emit sortFinished();
}

void ProxyModel::sortRows()
{
    sortRows(m_sortedRole, sortOrder());
}

// The condition joins this record to the next one in key order, not to the one before; on the last
// record it has no effect.
void ProxyModel::appendHardFilterRole(const QString& role, const QString& operation, const QVariant& value,
                                      const QString& condition, const QString& group_filter_name)
{
    auto record = QSharedPointer<HardFilterRole>::create();
    record->role = role;
    record->condition = condition;
    record->value = value;
    record->operation = operation;
    record->group_filter_name = group_filter_name;
    // Keys keep the order of evaluation: with 0, 1, 2 present and 1 removed, the next key is 3, so
    // a new record comes last.
    m_hardFilterRoles.insert(nextKey(m_hardFilterRoles), record);
    rebuildSearchFields();
}

void ProxyModel::removeHardFilterRole(const QString& role, const QString& value)
{
    for (auto it = m_hardFilterRoles.begin(); it != m_hardFilterRoles.end();)
    {
        const bool sameRole = (*it)->role == role;
        // A null value, the default argument, removes all records of the role.
        const bool sameValue = value.isNull() || (*it)->value == QVariant(value);
        if (sameRole && sameValue)
            it = m_hardFilterRoles.erase(it);
        else
            ++it;
    }
    rebuildSearchFields();
}

void ProxyModel::setHardFilterRole(const QString& role, const QString& operation, const QVariant& value,
                                   const QString& condition)
{
    // Cleared without a refilter: the append below rebuilds once for both changes.
    m_hardFilterRoles.clear();
    appendHardFilterRole(role, operation, value, condition, QStringLiteral("default"));
}

void ProxyModel::clearHardFilter()
{
    m_hardFilterRoles.clear();
    rebuildSearchFields();
}

// The condition joins this group to the next one. Group changes do not refilter, so a group should
// be added before the records that name it.
void ProxyModel::appendHardFilterGroup(const QString& group, const QString& condition)
{
    auto record = QSharedPointer<HardFilterGroup>::create();
    record->name = group;
    record->condition = condition;
    m_groupFilterExp.insert(nextKey(m_groupFilterExp), record);
}

void ProxyModel::removeHardFilterGroup(const QString& group)
{
    for (auto it = m_groupFilterExp.begin(); it != m_groupFilterExp.end(); ++it)
        if ((*it)->name == group)
        {
            // Erasing invalidates the iterator, hence the return; only the first group of that
            // name goes.
            m_groupFilterExp.erase(it);
            return;
        }
}

// The "default" group goes too; until it is appended again, a record naming it rejects the rows.
void ProxyModel::clearHardFilterGroup()
{
    m_groupFilterExp.clear();
}

void ProxyModel::beginPrepare()
{
    setIsPrepareMode(true);
}

void ProxyModel::endPrepare()
{
    // Refiltering before the flag falls lets listeners of isPrepareModeChanged find the finished
    // rows. Clearing the flag through setIsPrepareMode alone does not refilter.
    QSortFilterProxyModel::invalidateFilter();
    setIsPrepareMode(false);
}

void ProxyModel::setOriginalModel(OriginalModel* originalModel)
{
    // setSourceModel resets the proxy; the filter fields and the first sort
    // follow before any view reads the new rows.
    m_originalModel = originalModel;
    // m_originalModel has to be set first: setSourceModel signals a reset, and a listener reading
    // rows at that point runs filterAcceptsRow against it.
    setSourceModel(originalModel);
    m_filterFields = originalModel ? originalModel->roleList() : QStringList();
    rebuildSearchFields();
    sortRows(QStringLiteral("id"), Qt::DescendingOrder);
}

int ProxyModel::getFilterRowCount() const
{
    // Holds the count from the last setFilterPattern that applied a pattern; later changes to
    // records do not update it.
    return m_filterRowCount;
}

bool ProxyModel::extendedSearch() const
{
    return m_extendedSearch;
}

void ProxyModel::setExtendedSearch(bool extendedSearch)
{
    if (extendedSearch == m_extendedSearch)
        return;
    m_extendedSearch = extendedSearch;
    emit extendedSearchChanged();
    refilterUnlessPreparing();
}

QString ProxyModel::sortedRole() const
{
    return m_sortedRole;
}

bool ProxyModel::isPrepareMode() const
{
    return m_isPrepareMode;
}

void ProxyModel::setIsPrepareMode(bool isPrepareMode)
{
    m_isPrepareMode = isPrepareMode;
    emit isPrepareModeChanged(isPrepareMode);
}

void ProxyModel::rebuildSearchFields()
{
    // Fields "id", "name", "city" with a record on "city" leave "id" and "name" for the text
    // search.
    m_searchFields = m_filterFields;
    for (const auto& record : qAsConst(m_hardFilterRoles))
        m_searchFields.removeOne(record->role);
    refilterUnlessPreparing();
}

void ProxyModel::onSourceModelChanged()
{
    // The unique connection keeps a model that is set again from triggering two refilters for each
    // change.
    if (sourceModel())
        connect(sourceModel(), &QAbstractItemModel::dataChanged, this, &ProxyModel::onDataChanged,
                Qt::UniqueConnection);
}

void ProxyModel::onDataChanged(const QModelIndex&, const QModelIndex&, const QVector<int>&)
{
    refilterUnlessPreparing();
}

bool ProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    Q_UNUSED(sourceParent)
    if (!m_originalModel)
        return true;
    // The costlier regular expression search runs only for rows that passed the records.
    return rolesAccept(sourceRow) && textAccepts(sourceRow);
}

bool ProxyModel::rolesAccept(int sourceRow) const
{
    if (m_hardFilterRoles.isEmpty())
        return true;
    // The running results live in the shared group objects, so this const method changes them and
    // must reset them for each row.
    for (const auto& group : m_groupFilterExp)
    {
        group->first = true;
        group->result = true;
    }
    const QModelIndex source = m_originalModel->index(sourceRow, 0);
    QString connective;
    // A first role with an unknown operation counts as passing.
    bool comparison = true;
    // Records are joined strictly left to right, without precedence: within one group "true or
    // false and false" is (true or false) and false, so false. The connective comes from the
    // record just before in key order, whichever group that one is in.
    for (const auto& record : m_hardFilterRoles)
    {
        const QVariant v = m_originalModel->data(source, roleIndex(record->role));
        const QVariant& w = record->value;
        // A double holds integers exactly only up to 2^53: as doubles, 9007199254740993 and
        // 9007199254740992 would be equal.
        const bool integers = fieldType(record->role) == 1 || fieldType(record->role) == 2;
        const QString& op = record->operation;
        auto ordered = [&](auto less)
        {
            return integers ? less(OriginalModel::toInt64(v), OriginalModel::toInt64(w))
                            : less(v.toDouble(), w.toDouble());
        };
        // Equality compares text for all field types, so a number 5 equals "5" and an invalid
        // value equals an empty string.
        if (op == QLatin1String("="))
            comparison = v.toString() == w.toString();
        else if (op == QLatin1String("!="))
            comparison = v.toString() != w.toString();
        else if (op == QLatin1String(">"))
            comparison = ordered([](auto a, auto b) { return a > b; });
        else if (op == QLatin1String(">="))
            comparison = ordered([](auto a, auto b) { return a >= b; });
        else if (op == QLatin1String("<"))
            comparison = ordered([](auto a, auto b) { return a < b; });
        else if (op == QLatin1String("<="))
            comparison = ordered([](auto a, auto b) { return a <= b; });
        else
            critical(
                QString("%1, description: Invalid expression operation '%2'.").arg(filterLocation(), op));

        QSharedPointer<HardFilterGroup> group;
        for (const auto& candidate : m_groupFilterExp)
            if (candidate->name == record->group_filter_name)
            {
                group = candidate;
                break;
            }
        if (!group)
        {
            VexoCore::Log::warn("main", QString("_group_filter_exp doesn't contain value for key='%1'")
                                            .arg(record->group_filter_name));
            return false;
        }
        if (group->first)
        {
            // The first record replaces the starting true; joining onto it with "or" would make
            // the group pass whatever the record says.
            group->result = comparison;
            group->first = false;
        }
        else
        {
            bool valid = true;
            group->result = join(connective, group->result, comparison, &valid);
            if (!valid)
                critical(QString("%1, description: Invalid group expression operation '%2'.")
                             .arg(filterLocation(), connective));
        }
        connective = record->condition;
    }

    bool overall = true;
    bool firstGroup = true;
    // A group that no record names is still true here: after "and" it changes nothing, after "or"
    // it lets the row through.
    for (const auto& group : m_groupFilterExp)
    {
        if (firstGroup)
        {
            overall = group->result;
            firstGroup = false;
        }
        else
        {
            bool valid = true;
            overall = join(connective, overall, group->result, &valid);
            if (!valid)
                critical(QStringLiteral("Invalid group expression condition: ") + connective);
        }
        connective = group->condition;
    }
    return overall;
}

bool ProxyModel::textAccepts(int sourceRow) const
{
    // With no field left to search, the row is rejected even when the pattern is empty.
    if (m_searchFields.isEmpty())
        return false;
    const QRegularExpression expression = filterRegularExpression();
    const QModelIndex source = m_originalModel->index(sourceRow, 0);
    const QStringList& roles = m_originalModel->roleList();
    for (const QString& field : m_searchFields)
    {
        if (!roles.contains(field))
        {
            VexoCore::Log::warn(
                "main",
                QString("ProxyModel::filterAcceptsRow(): role '%1' not found in original model").arg(field));
            continue;
        }
        // An empty pattern matches any text, so one known field is enough to accept the row.
        if (expression.match(m_originalModel->data(source, roleIndex(field)).toString()).hasMatch())
            return true;
    }
    return false;
}

bool ProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (!m_originalModel || m_originalModel->model().isNull())
        return false;
    const QStringList& roles = m_originalModel->roleList();
    // Roles are numbered from FirstRole in roleList order: FirstRole + 2 is roles.at(2). A number
    // outside the list makes all rows compare as equal.
    const int roleNumber = sortRole() - OriginalModel::FirstRole;
    if (roleNumber < 0 || roleNumber >= roles.size())
        return false;
    QString key = roles.at(roleNumber);
    QVariant a = m_originalModel->data(left, sortRole());
    QVariant b = m_originalModel->data(right, sortRole());
    if (a == b)
    {
        // Changing the key as well makes the switch below use the type of "id". For a descending
        // sort Qt swaps the arguments, so ties then run from the highest id down.
        key = QStringLiteral("id");
        const int idRole = m_originalModel->roleIndex(key);
        a = m_originalModel->data(left, idRole);
        b = m_originalModel->data(right, idRole);
    }
    // As text "10" sorts before "9", so numeric types need their own comparison. Unknown fields,
    // type 0, compare as lower-case text.
    switch (fieldType(key))
    {
    case 1:
    case 2:
        return OriginalModel::toInt64(a) < OriginalModel::toInt64(b);
    case 3:
    case 4:
        return a.toDouble() < b.toDouble();
    default:
        return a.toString().toLower() < b.toString().toLower();
    }
}
