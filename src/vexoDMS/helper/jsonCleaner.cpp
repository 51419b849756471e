/*
 * Deletes the exchange file by its path at both ends of the owner's life; a failure is logged only
 * by clear().
 */
#include "vexoDMS/helper/jsonCleaner.h"

#include "vexoDMS/helper/LogLine.h"

#include <QFile>

namespace Corvane
{
jsonCleaner::jsonCleaner(std::string path) : m_path(std::move(path))
{
    QFile::remove(qPath());
}

jsonCleaner::~jsonCleaner()
{
    clear();
}

void jsonCleaner::clear()
{
    if (!QFile::remove(qPath()))
        ErrorLogLine() << VEXO_WHO << "removing failed " << m_path;
}
} // namespace Corvane
