#pragma once
// A libavfilter graph built from a filter description, fed frame by frame
// between a source and a sink that the derived class supplies.
// Thread: the producer thread that made it. Owner: that producer.
#include "fpp/Frame.h"
#include "fpp/Object.h"
#include "fpp/Parameters.h"

#include <list>
#include <memory>
#include <string>

extern "C"
{
#include <libavfilter/avfilter.h>
}

namespace fpp
{
class FilterContext : public Object
{
public:
    ~FilterContext() override;
    FilterContext(const FilterContext&) = delete;
    FilterContext& operator=(const FilterContext&) = delete;

    void init();
    // Feeds one frame and returns every frame the graph delivers now.
    std::list<Frame> filter(Frame frame);

    std::string description() const { return m_description; }

protected:
    FilterContext(std::shared_ptr<Parameters> parameters, std::string description);

    virtual void initBufferSource() = 0;
    virtual void initBufferSink() = 0;

    std::shared_ptr<Parameters> m_parameters;
    std::string m_description;
    std::shared_ptr<AVFilterGraph> m_graph;
    std::shared_ptr<AVFilterInOut> m_inputs;
    std::shared_ptr<AVFilterInOut> m_outputs;
    std::shared_ptr<AVFilterContext> m_bufferSource;
    std::shared_ptr<AVFilterContext> m_bufferSink;
};
} // namespace fpp
