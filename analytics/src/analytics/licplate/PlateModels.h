#pragma once
// The models of one plate recogniser: the plate cascade and the character
// network. The cascade is the recogniser's own (a classifier keeps per-run
// state, and the file is small); the network is shared with every other
// recogniser of the process that imported the same graph file (its runs take
// turns). Used by that recogniser's thread only.
#include "analytics/licplate/PlateGraph.h"

#include <opencv2/objdetect.hpp>

namespace VexoStreamer
{
class PlateModels
{
public:
    cv::CascadeClassifier cascade;
    PlateGraph graph;
};
} // namespace VexoStreamer
