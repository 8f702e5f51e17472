// The serial port a run uses, as the user names it: COM1..COM4, looked up as the
// configured port always is, or the path of a serial device. This is the one place that
// turns such a name into the lines the driver opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_line.h"

namespace platform {

struct PortChoice {
  int portIndex = -1;  // 0..3 for COM1..COM4; -1 with a path
  std::string path;    // a device path (absolute or relative to the working directory),
                       // a file naming a network port, or such a URL (rfc2217://HOST:PORT)

  bool operator==(const PortChoice&) const = default;
};

enum class PortChoiceError : uint8_t { None, Empty, NoSuchCom };

// "COM1".."COM4" (any letter case, "COM 2" too), on Windows up to COM255, or a path or
// URL. "COM" followed by any other number is refused (NoSuchCom), as is an empty value
// (Empty).
PortChoiceError parsePortChoice(std::string_view text, PortChoice& choice);

// The COM names a refusal of NoSuchCom lists: "COM1..COM4" (Windows: "COM1..COM255").
std::string comNames();

// Serves the driver with the chosen port: COMn through comPorts (the comN entries of the
// working directory, then the system's ports), a path or a network port's URL opened as
// it is, whatever index the driver asks for. A path's faults name the path as the port.
class ChosenPortOpener final : public SerialOpener {
 public:
  ChosenPortOpener(PortChoice choice, SerialOpener& comPorts) : choice_(std::move(choice)), comPorts_(comPorts) {}
  std::unique_ptr<SerialLine> open(int portIndex, SerialFault& fault) override;
  void watchKeys(KeyProbe* keys) override {
    SerialOpener::watchKeys(keys);
    comPorts_.watchKeys(keys);
  }

 private:
  PortChoice choice_;
  SerialOpener& comPorts_;
};

}  // namespace platform
