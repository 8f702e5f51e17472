/*
 * Turns the user's port name into either an index or a path, and opens lines by that choice. When
 * opening, a non-empty path wins; with neither path nor index set, the index the driver asks for
 * is used.
 */
#include "platform/port_choice.h"

#include <strings.h>

#include "platform/port_names.h"

namespace platform {

PortChoiceError parsePortChoice(std::string_view text, PortChoice& choice) {
  if (text.empty()) return PortChoiceError::Empty;
  // The size is checked first because a string_view need not end in a null byte.
  if (text.size() >= 3 && strncasecmp(text.data(), "com", 3) == 0) {
    std::string_view rest = text.substr(3);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // At most three digits, so stoi cannot overflow. "com 2" leaves "2" here and becomes index 1.
    bool number = !rest.empty() && rest.size() <= 3;
    for (char c : rest) number = number && c >= '0' && c <= '9';
    if (number) {
      int n = std::stoi(std::string(rest));
      if (n >= 1 && n <= 4) {
        choice = PortChoice{n - 1, {}};
        return PortChoiceError::None;
      }
      if (n < 1 || n > highestComPort()) return PortChoiceError::NoSuchCom;
      choice = PortChoice{-1, "COM" + std::to_string(n)};
      return PortChoiceError::None;
    }
  }
  choice = PortChoice{-1, std::string(text)};
  return PortChoiceError::None;
}

std::string comNames() { return "COM1..COM" + std::to_string(highestComPort()); }

std::unique_ptr<SerialLine> ChosenPortOpener::open(int portIndex, SerialFault& fault) {
  if (choice_.path.empty()) return comPorts_.open(choice_.portIndex >= 0 ? choice_.portIndex : portIndex, fault);
  fault = SerialFault{};
  return openPortName(choice_.path, choice_.path, keys_, fault);
}

}  // namespace platform
