// libFuzzer target: what a serial device server sends, through the Telnet Com Port
// Control codec, and the comN entry line through the URL parser. Built and run by
// scripts/fuzz.sh.
//
// Input: one byte that picks the cuts, then the server's bytes. Besides the sanitizers
// it checks that the bytes give the same data, events and answers however they are cut,
// that no more data comes out than went in, and that every URL taken names a host and
// a port 1..65535.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/rfc2217.h"
#include "platform/serial_net.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

platform::rfc2217::Received run(const uint8_t* data, size_t size, size_t step) {
  platform::rfc2217::Codec codec;
  codec.start();
  platform::rfc2217::Received out;
  for (size_t i = 0; i < size; i += step) codec.receive(data + i, std::min(step, size - i), out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 7;
  ++data;
  --size;
  platform::rfc2217::Received whole = run(data, size, size ? size : 1), cut = run(data, size, step);
  check(whole.data == cut.data && whole.events == cut.events && whole.answer == cut.answer);
  check(whole.data.size() <= size);

  platform::NetAddress a;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (platform::parseNetUrl(text, a)) {
    check(a.url == text && !a.host.empty());
    const int port = std::stoi(a.port);
    check(port >= 1 && port <= 65535);
  }
  return 0;
}
