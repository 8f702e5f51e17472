#include "platform/drive_paths.h"

namespace platform {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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

std::string drivePathTyped(std::string_view typed) {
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
  }
  return out;
}

}  // namespace platform
