#pragma once

// A configured camera's stream, on the manual clock the target gives the
// library (VSXSIM_CLOCK=manual): each stepped frame of a free-running stream
// reaches the sink whole, in the type the sink was connected with and with
// rows of its width plus the configuration's padding, or is counted as
// dropped.

#include <cstdint>
#include <string>

namespace vsx {
class Grabber;
class PropertyMap;
} // namespace vsx

namespace quorel::fuzz::simconfig {

// Streams the open camera for a few stepped frames and stops it. padding:
// the bytes the configuration adds to each row.
void stream(vsx::Grabber& grabber, const vsx::PropertyMap& map, const std::string& serial, int64_t padding);

} // namespace quorel::fuzz::simconfig
