// The walk through a PE image's resource directory to its version resource.
#pragma once

#include <optional>
#include <string>

#include "platform/pe/PeImage.h"

namespace platform::pe {

// The bytes of the resource of type RT_VERSION and name 1 (its first language), cut to
// the length that the block's own header gives; nothing when the image has none.
std::optional<std::string> ReadVersionResource(const PeImage& image);

}  // namespace platform::pe
