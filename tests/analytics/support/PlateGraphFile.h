#pragma once
// Writes small plate-network graphs for the tests: a frozen graph with the
// input "the_input" (N x 128 x 28 x 1) and the output "softmax/truediv"
// (N x 32 x 23), built as text and encoded by protoc from a GraphDef subset.
// The network averages the input over 32 bands of 4 positions along the
// plate and maps each band to class scores:
//   - fixedTextGraph: scores that ignore the input and spell the text (one
//     character every other step from step 2, blanks between);
//   - bandCodedGraph: each band's mean grey level picks the class whose
//     level (bandLevel) is nearest, so an image spells what it is painted
//     with (paintBands).
// Thread: the test's. Files are written where the test asks.
#include "analytics/licplate/RectPlate.h"

#include <QString>
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

namespace PlateTest
{
// The class of every one of the 32 time steps that spells the text: blanks
// around one character per two steps from step 2 on.
std::vector<int> stepsSpelling(const std::string& text);

// Grey level (0..255) that the band-coded graph reads as the class.
int bandLevel(int cls);

// An image 128 x 28 (BGR) whose 32 bands of 4 columns carry the levels of
// the classes, as the band-coded graph reads them.
cv::Mat paintBands(const std::vector<int>& classes);
// A located plate that the band-coded graph reads as the text: the bands at
// (30, 10) of a white 200 x 60 picture, split by its nine character boxes so
// that their region is exactly the bands.
VexoStreamer::RectPlate bandCodedPlate(const std::string& text);

// Writes the graph file; the text describes what went wrong when false.
bool fixedTextGraph(const QString& path, const std::string& text, QString* error = nullptr);
bool bandCodedGraph(const QString& path, QString* error = nullptr);
// A graph like the band-coded one whose input operation has another name
// (it imports, but a run fails).
bool wrongInputGraph(const QString& path, QString* error = nullptr);
// A graph without the output operation.
bool noOutputGraph(const QString& path, QString* error = nullptr);
} // namespace PlateTest
