/*
 * Opens a trace file for appending and words its failures in Hungarian. The file is opened first
 * and then compared with the port names, and only a file that passes is handed to the LineTrace,
 * which takes ownership of it.
 */
#include "report/trace_file.h"

#include "files/file_errors.h"
#include "platform/file_io.h"

namespace report {

std::unique_ptr<device::LineTrace> openTrace(const std::string& path, const platform::Clock& clock,
                                             const std::string& title, std::string& error, const std::string& portPath,
                                             const std::string& label) {
  platform::Error e;
  auto file = platform::AppendFile::open(path, e);
  // A trace written into a comN entry or the chosen port's file would spoil the port.
  for (const std::string& port :
       {std::string("com1"), std::string("com2"), std::string("com3"), std::string("com4"), portPath})
    if (file && !port.empty() && file->isFile(port)) {
      // Once the file is dropped, the loop's condition skips the remaining ports. The error set
      // next replaces the one from open(), so the message names this cause.
      file.reset();
      e = platform::ErrorCode::ThePort;
    }
  if (!file) {
    error = files::fileErrorLine("a nyomkövetési fájl nem írható", path, e);
    return nullptr;
  }
  return std::make_unique<device::LineTrace>(std::move(file), clock, title, label);
}

std::string traceWriteWarning(const std::string& path, const platform::Error& e) {
  return "figyelem: " + files::fileErrorLine("a nyomkövetési fájl nem írható", path, e);
}

}  // namespace report
