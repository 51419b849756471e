#pragma once
// Reads the record files the fake helper programs write beside themselves:
// one JSON object per line. The text comes from another process, so it goes
// through the core's parse routine; a line that does not parse gives an
// empty object. Thread: any; no state.
#include <QJsonObject>
#include <QList>
#include <QString>

class JsonLines
{
public:
    // The objects of the file's non-empty lines, in order; none when the
    // file does not exist.
    static QList<QJsonObject> read(const QString& path);
};
