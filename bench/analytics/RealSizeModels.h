#pragma once
// Networks of the real layer shapes with seeded random weights, for the
// benchmarks only (the tests keep their small models): the cost of a forward
// pass is that of the product's model, whatever the weights say.
// - writeMobileNetSsd: the object network, MobileNet v1 with the SSD heads
//   over a 300 x 300 input ("data" -> "detection_out", 21 classes, six
//   feature maps of 19 ... 1 cells, 1917 priors), as a Caffe text description
//   and binary weights (batch norm folded into the convolutions, as the
//   deploy model has it);
// - writePlateGraph: a plate-reading graph for N x 128 x 28 x 1 input and
//   N x 32 x 23 output ("the_input" -> "softmax/truediv"): three 3 x 3
//   convolutions of 32, 64 and 128 filters with two 2 x 2 poolings, a
//   convolution across the plate's height to 256 values per time step, and
//   the 23-class scores per step (about 40 million multiply-adds a plate).
// Thread: any. Files go where the caller asks.
#include <QString>

namespace BenchModels
{
bool writeMobileNetSsd(const QString& folder, unsigned seed, QString* error = nullptr);
bool writePlateGraph(const QString& path, unsigned seed, QString* error = nullptr);
} // namespace BenchModels
