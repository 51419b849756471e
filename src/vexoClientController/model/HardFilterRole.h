#pragma once
// One comparison of a ProxyModel's hard filter: a field, an operation ("=",
// "!=", ">", ">=", "<", "<="), a value, the connective to the next role and
// the name of its group. Thread: GUI. Owner: the proxy's role map.
#include <QString>
#include <QVariant>

struct HardFilterRole
{
    QString role;
    QString condition = QStringLiteral("and");
    QVariant value;
    QString operation;
    QString group_filter_name = QStringLiteral("default");
};
