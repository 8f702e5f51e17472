#include "platform/standard_descriptors.h"

namespace platform {

// The C run-time of a Windows program started without standard handles has no
// descriptors 0..2 to hand out again: nothing to do.
void openMissingStandardDescriptors() {}

}  // namespace platform
