#include "platform/drive_paths.h"

#include <algorithm>

namespace platform {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The first name of a program path when it is a drive or a share ("/C:", "/\\server\share"),
// else nothing.
std::string_view rootOf(std::string_view programPath) {
  if (programPath.size() < 3 || programPath[0] != '/') return {};
  const size_t end = std::min(programPath.find('/', 1), programPath.size());
  const std::string_view first = programPath.substr(1, end - 1);
  const bool drive = first.size() == 2 && isLetter(first[0]) && first[1] == ':';
  const bool share = first.size() > 2 && first[0] == '\\' && first[1] == '\\';
  return drive || share ? programPath.substr(0, end) : std::string_view();
}

}  // namespace

std::string drivePathShown(std::string_view programPath) {
  std::string out(programPath);
  // "/C:" and "/C:/...": the drive starts the path; so does a share ("/\\server\share/...").
  if (out.size() >= 3 && out[0] == '/' && isLetter(out[1]) && out[2] == ':' && (out.size() == 3 || out[3] == '/')) {
    out.erase(0, 1);
    if (out.size() == 2) out += '/';
  } else if (out.size() >= 3 && out[0] == '/' && out[1] == '\\' && out[2] == '\\') {
    out.erase(0, 1);
  }
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string drivePathTyped(std::string_view typed, std::string_view within) {
  std::string out(typed);
  for (char& c : out)
    if (c == '\\') c = '/';
  // "\\server\share\...": the share is one name, the first, so that ".." and the
  // dialog's other path logic never take it apart.
  if (out.size() > 2 && out[0] == '/' && out[1] == '/' && out[2] != '/') {
    const size_t server = out.find('/', 2);
    const size_t share = server == std::string::npos ? server : out.find('/', server + 1);
    if (server != std::string::npos && server > 2 && server + 1 < out.size() && share != server + 1) {
      std::string rest = share == std::string::npos ? std::string("/") : out.substr(share);
      return "/\\\\" + out.substr(2, server - 2) + "\\" + out.substr(server + 1, share - server - 1) + rest;
    }
  }
  if (out.size() >= 2 && isLetter(out[0]) && out[1] == ':' && (out.size() == 2 || out[2] == '/')) {
    if (out[0] >= 'a') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    out.insert(0, "/");
    if (out.size() == 3) out += '/';
  } else if (out.size() > 1 && out[0] == '/' && out[1] != '/' && rootOf(out).empty()) {
    // "\adat": the root of the drive one is on, as on the Windows command line; "\" alone
    // stays the top, where the drives are listed.
    out.insert(0, rootOf(within));
  }
  return out;
}

}  // namespace platform
