#pragma once
// The models of one plate recogniser: the plate cascade and the character
// network. Each recogniser owns its own, so recognisers of several cameras
// never share a classifier or a network; used by that recogniser's thread
// only.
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
