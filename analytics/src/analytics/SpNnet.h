#pragma once
// The object-detection network of one pipeline, shared by the pipeline and
// its object detection stage; access to an empty one throws.
#include "vexoCore/singleton/SharedPointerEx.h"

#include <opencv2/dnn/dnn.hpp>

using SpNnet = VexoCore::SharedPointerEx<cv::dnn::Net>;
