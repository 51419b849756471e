#pragma once
// The model files of the plate stages in a test's model folder (the
// "../lib/3rdparty/detectors" of the test's current directory): the plate
// cascade of opencv-data in "OpenCvCascad" (detector) and "tensorflow"
// (recognizer), and beside the latter a generated "graph.pb" that reads
// every plate as the given text. Thread: the test's.
#include <QString>
#include <string>

namespace PlateTest
{
// The cascade that opencv-data ships.
QString packagedCascadePath();

bool installPlateModels(const QString& detectorsDir, const std::string& graphText = "A123BC45",
                        QString* error = nullptr);
} // namespace PlateTest
