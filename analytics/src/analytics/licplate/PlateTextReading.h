#pragma once
// Reading the characters of located plates with the plate network: each
// plate's character boxes are cut out, the whole batch goes through the
// network in one run, and each plate's time steps are decoded into text and
// rated by how far the text's shape is from the two plate patterns
// (letter, three digits, two letters, two or three region digits). Free
// functions; the network belongs to the caller.
#include "analytics/licplate/PlateGraph.h"
#include "analytics/licplate/RectPlate.h"

#include <string>
#include <vector>

namespace VexoStreamer
{
// The 22 characters of the network's classes; class 22 is the blank.
extern const char* const PlateAlphabet;
constexpr int PlateBlankClass = 22;

// Imports dir + "/graph.pb" ("graph.pb" when dir is empty) into the graph.
bool importPlateGraph(PlateGraph& graph, const std::string& dir);

// Reads every plate in place, in one run of the network. A plate gets text
// "" and distance 10 first; when the run fails, every plate stays so.
void readPlateText(PlateGraph& graph, std::vector<RectPlate>& plates);

// The part of the plate image that its character boxes cover, clipped to the
// image; empty when nothing of it lies inside.
cv::Rect plateTextRegion(const RectPlate& plate);
// The network input for the plates, one 128 x 28 block each (grey, scaled to
// [0, 1], one row per position along the plate); cut tells which plates had
// a region to cut (the others stay zero).
cv::Mat plateBatchInput(const std::vector<RectPlate>& plates, std::vector<bool>& cut);
// Decodes one plate's block of 32 x 23 class probabilities: steps 0 and 1
// are skipped, repeats collapse, blanks separate.
std::string decodePlateSteps(const float* steps);
// The Levenshtein distance of the text's shape (digits as 1, others as A)
// from the nearer of "A111AA111" and "A111AA11".
int plateTextDistance(const std::string& text);
} // namespace VexoStreamer
