// The page's files and the API's description as built into the program.
#pragma once

#include <string_view>
#include <vector>

namespace web {

struct EmbeddedFile {
  std::string_view path;  // "/app.js"
  std::string_view bytes;
};

const std::vector<EmbeddedFile>& embeddedFiles();

}  // namespace web
