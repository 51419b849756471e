#pragma once
// One ONVIF camera of a scan: the five texts of its scan entry, the state of
// its latest report (0 found, 1 stream verified, 2 connection error) and the
// stream URIs of its profiles, in profile order. Copied into every report.
#include <string>
#include <vector>

namespace Corvane
{
struct sOnvifDevice
{
    std::string hw;
    std::string url;
    std::string ip;
    std::string manuf;
    std::string urn;
    int state = 0;
    std::vector<std::string> streams;
};
} // namespace Corvane
