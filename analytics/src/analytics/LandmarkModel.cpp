#include "analytics/LandmarkModel.h"

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

namespace VexoStreamer
{
namespace
{
// Stands for dlib::shape_predictor in dlib's file reader, so that a fault
// is reported with the same texts: the same fields in the same order, each
// read with dlib's own routine, the trees one at a time into one buffer.
struct PredictorScan
{
    unsigned long points = 0;
    unsigned long cascades = 0;
    unsigned long trees = 0;
};

// dlib's reader of a std::vector adds this line to a fault inside it.
dlib::serialization_error inVector(const dlib::serialization_error& e)
{
    return dlib::serialization_error(e.info + "\n   while deserializing object of type std::vector");
}

// std::vector<std::vector<impl::regression_tree>>, counted and dropped.
void scanForests(PredictorScan& scan, std::istream& in)
{
    try
    {
        dlib::deserialize(scan.cascades, in);
        dlib::impl::regression_tree tree;
        for (unsigned long i = 0; i < scan.cascades; ++i)
        {
            try
            {
                unsigned long trees = 0;
                dlib::deserialize(trees, in);
                // The tree's reader is a friend of its type, found by ADL.
                for (unsigned long k = 0; k < trees; ++k)
                    deserialize(tree, in);
                scan.trees += trees;
            }
            catch (const dlib::serialization_error& e)
            {
                throw inVector(e);
            }
        }
    }
    catch (const dlib::serialization_error& e)
    {
        throw inVector(e);
    }
}

// Found by dlib's file reader through the argument's type.
void deserialize(PredictorScan& scan, std::istream& in)
{
    int version = 0;
    dlib::deserialize(version, in);
    if (version != 1)
        throw dlib::serialization_error(
            "Unexpected version found while deserializing dlib::shape_predictor.");
    dlib::matrix<float, 0, 1> initialShape;
    dlib::deserialize(initialShape, in);
    scan.points = static_cast<unsigned long>(initialShape.size() / 2);
    scanForests(scan, in);
    std::vector<std::vector<unsigned long>> anchors;
    dlib::deserialize(anchors, in);
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
    dlib::deserialize(deltas, in);
}
} // namespace

LandmarkModel LandmarkModel::read(const std::string& path)
{
    PredictorScan scan;
    dlib::deserialize(path) >> scan;
    LandmarkModel model;
    model.m_points = scan.points;
    model.m_cascades = scan.cascades;
    model.m_trees = scan.trees;
    return model;
}
} // namespace VexoStreamer
