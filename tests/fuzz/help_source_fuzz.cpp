// libFuzzer target: the help compiler's front end on arbitrary source text. Whatever it
// compiles without errors must be written and read back to the same topics.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "helpc/helpsource.h"
#include "helpc/helpwriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the options.
  const bool utf8 = data[0] & 1;
  const HelpIntWidth width = data[0] & 2 ? HelpIntWidth::Bits32 : HelpIntWidth::Bits16;
  const std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);
  const CompiledHelp help = compileHelpSource(source, utf8, width);
  if (!help.ok()) return 0;
  const auto bytes = encodeHelpFile(help.topics, help.index, width);
  if (!bytes) std::abort();
  const auto file = THelpFile::fromBytes(*bytes);
  if (!file || file->intWidth() != width && !help.topics.empty() || file->topics() != help.topics ||
      file->index() != help.index)
    std::abort();
  return 0;
}
