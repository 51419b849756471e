#pragma once
#include <memory>
#include <utility>

namespace fpp
{
class Parameters;
// Input parameters first, output parameters second.
using IOParams = std::pair<std::shared_ptr<Parameters>, std::shared_ptr<Parameters>>;
} // namespace fpp
