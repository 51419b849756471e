#pragma once
// What the process keeps of a 68-point face landmark model file: the file
// read through as dlib reads its shape predictor, with dlib's own readers
// and errors, and its size. The regression trees themselves (some 70 MiB)
// are read one at a time and dropped: no stage places landmarks (faces are
// matched unaligned), so the file is only checked. Immutable once read; any
// thread. Held through ModelStore::landmarkModel by the stages that need the
// file.
#include <string>

namespace VexoStreamer
{
class LandmarkModel
{
public:
    // Reads the file through; throws dlib::serialization_error when it
    // cannot be opened or is not a shape predictor dlib would load.
    static LandmarkModel read(const std::string& path);

    unsigned long points() const { return m_points; }
    unsigned long cascades() const { return m_cascades; }
    unsigned long trees() const { return m_trees; }

private:
    LandmarkModel() = default;

    unsigned long m_points = 0;
    unsigned long m_cascades = 0;
    unsigned long m_trees = 0;
};
} // namespace VexoStreamer
