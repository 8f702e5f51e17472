// The speeds and character formats of the serial configuration by their usual short
// names ("1200", "8E2"), for the command line, the simulator and the trace.
#pragma once

#include <string_view>

namespace device {

// Speed index 0..4 for 600, 1200, 2400, 4800 or 9600 baud; -1 for any other text.
int speedIndexByName(std::string_view text);
// Format index 0..5 for 8N1, 8N2, 8E1, 8E2, 8O1, 8O2 (any letter case); -1 otherwise.
int formatIndexByName(std::string_view text);
// "8E2" for index 3; "8E1" (what the driver programs) outside 0..5.
const char* formatName(int formatIndex);

}  // namespace device
