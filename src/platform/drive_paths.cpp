#include "platform/drive_paths.h"

namespace platform {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSlash(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string drivePathShown(std::string_view programPath) {
  std::string out(programPath);
  // "/C:" and "/C:/...": the drive starts the path.
  if (out.size() >= 3 && out[0] == '/' && isLetter(out[1]) && out[2] == ':' && (out.size() == 3 || out[3] == '/')) {
    out.erase(0, 1);
    if (out.size() == 2) out += '/';
  }
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string drivePathTyped(std::string_view typed) {
  std::string out(typed);
  for (char& c : out)
    if (c == '\\') c = '/';
  if (out.size() >= 2 && isLetter(out[0]) && out[1] == ':' && (out.size() == 2 || out[2] == '/')) {
    if (out[0] >= 'a') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    out.insert(0, "/");
    if (out.size() == 3) out += '/';
  }
  return out;
}

}  // namespace platform
