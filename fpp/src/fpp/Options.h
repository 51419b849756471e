#pragma once
#include <string>
#include <utility>
#include <vector>

namespace fpp
{
// Option name and value pairs, in the caller's order, for the wrapper's open calls.
using Options = std::vector<std::pair<std::string, std::string>>;
} // namespace fpp
