// The trace file of the device exchanges, as the commands and the service open it.
#pragma once

#include <memory>
#include <string>

#include "device/line_trace.h"
#include "platform/clock.h"
#include "platform/error.h"

namespace report {

// Opens the trace file for appending; null, with a one-line error (UTF-8), when it
// cannot be written or must not be: a terminal, a FIFO nobody reads (at once), a comN
// entry of the working directory or the file at portPath. A label (the service's
// device id) marks each of its lines.
std::unique_ptr<device::LineTrace> openTrace(const std::string& path, const platform::Clock& clock,
                                             const std::string& title, std::string& error,
                                             const std::string& portPath = {}, const std::string& label = {});

// The one warning, UTF-8, after writing the trace at path failed: the trace is not
// complete.
std::string traceWriteWarning(const std::string& path, const platform::Error& e);

}  // namespace report
