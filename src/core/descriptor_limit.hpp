#pragma once

#include "core/result.hpp"

namespace orvane {

// Raises this process's soft limit of open descriptors to its hard limit, as servers do: every
// relay connection holds two, and the usual soft limit of 1024 is soon reached by idle peers.
Status raise_descriptor_limit();

}  // namespace orvane
