/*
 * Fills a model folder with the cascade in both subfolders, then generates the graph, which needs
 * the "tensorflow" folder made by the loop.
 */
#include "PlateModelFiles.h"

#include "PlateGraphFile.h"

#include <QDir>
#include <QFile>

namespace PlateTest
{
QString packagedCascadePath()
{
    return QStringLiteral("/usr/share/opencv4/haarcascades/haarcascade_russian_plate_number.xml");
}

bool installPlateModels(const QString& detectorsDir, const std::string& graphText, QString* error)
{
    const QDir detectors(detectorsDir);
    for (const char* folder : {"OpenCvCascad", "tensorflow"})
    {
        const QString target = detectors.filePath(QString(folder) + "/haarcascade_russian_plate_number.xml");
        // QFile::copy refuses to overwrite, so a cascade already in place is kept and counts as
        // success; this lets the function run repeatedly.
        if (!detectors.mkpath(folder) ||
            !(QFile::exists(target) || QFile::copy(packagedCascadePath(), target)))
        {
            if (error)
                *error = "cannot place the cascade at " + target;
            return false;
        }
    }
    return fixedTextGraph(detectors.filePath("tensorflow/graph.pb"), graphText, error);
}
} // namespace PlateTest
