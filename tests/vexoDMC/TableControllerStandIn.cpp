/*
 * Each item owns its record, so a row limit set on one leaves the others alone. The record feeds
 * the original list, and the proxy works on top of that list. A remove request changes no rows: it
 * is stored and announced, so a test can read what was asked for.
 */
#include "TableControllerStandIn.h"

namespace
{
// A record with an id, a name, a number and a zone: enough columns to sort
// and filter on.
class StandInRecord : public VexoModel::ModelBase
{
public:
    StandInRecord() : VexoModel::ModelBase("testRecord")
    {
        add("name", SqlFldType::Varchar, "Name", QString());
        add("weight", SqlFldType::Integer, "Weight", 0);
        add("Zone", SqlFldType::Varchar, "Zone", QString());
        add("enabled", SqlFldType::Bool, "Enabled", true);
    }

private:
    void add(const QString& column, SqlFldType type, const QString& caption, const QVariant& defaultValue)
    {
        addField(column, FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(type, false, defaultValue)
                             .setName(caption));
    }
};

// Incremented before use, so the first item gets "1" and later items never repeat a number.
int nextObjectNumber = 0;
} // namespace

TableControllerStandIn::TableControllerStandIn(QQuickItem* parent)
    : QQuickItem(parent), m_record(new StandInRecord), m_objectNumber(QString::number(++nextObjectNumber))
{
    m_original.setModel(m_record);
    m_proxy.setOriginalModel(&m_original);
}

void TableControllerStandIn::trRemove(QJsonObject mapParams)
{
    m_removeRequests.append(mapParams.toVariantMap());
    emit removeRequestsChanged();
}
