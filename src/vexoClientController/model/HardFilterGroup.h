#pragma once
// A named group of hard filter roles of a ProxyModel and the connective
// ("and"/"or") that joins it to the next group. result and first are working
// fields of the proxy's row filter. Thread: GUI. Owner: the proxy's group map.
#include <QString>

struct HardFilterGroup
{
    QString name;
    QString condition;
    bool result = true;
    bool first = true;
};
