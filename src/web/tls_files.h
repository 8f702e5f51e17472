// The server's certificate and key, read and tried together when the configuration is
// checked: a missing file or a pair that does not belong together refuses the file
// (exit 2 at the start, the running server kept at a reload), and a certificate renewed
// in place is taken at the next reload.
#pragma once

#include <string>

#include "service/config_file.h"
#include "web/config.h"

namespace web {

struct TlsFiles {
  std::string certificate, key;  // PEM; empty without TLS
  bool operator==(const TlsFiles&) const = default;
};

// "" and the files in `into`, or the fault as "FILE:LINE: http.KEY: why".
std::string readTlsFiles(const HttpConfig& config, const service::PartTable& table, TlsFiles& into);

}  // namespace web
