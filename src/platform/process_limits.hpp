#pragma once
// Limits of the process the system lets it raise itself.

namespace tessary::platform {

// Raises the soft limit of open descriptors to the hard limit (a desktop
// session often starts programs at 1,024 of a far higher hard limit).
void raise_descriptor_limit();

}  // namespace tessary::platform
