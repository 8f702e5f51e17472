// libFuzzer target: the help-file reader and the topic layout on arbitrary bytes.
// Built and run by scripts/fuzz.sh. Besides the sanitizers it checks that what the
// reader accepts is consistent and survives writing and reading again.
#include <cstdint>
#include <cstdlib>

#include "helpc/helpwriter.h"
#include "tv/helplayout.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto file = THelpFile::fromBytes(std::span(data, size), &error);
  if (!file) {
    check(!error.empty());
    return 0;
  }
  for (const HelpTopic& topic : file->topics()) {
    const size_t textSize = topic.text().size();
    for (const auto& r : topic.refs) check(r.offset >= 1 && static_cast<size_t>(r.offset) - 1 + r.length <= textSize);
    for (int width : {0, 1, 12, 46}) {
      const HelpLayout layout = layoutHelpTopic(topic, width);
      check(layout.refs.size() == topic.refs.size());
      for (const auto& p : layout.refs)
        check(p.line >= 0 && static_cast<size_t>(p.line) < layout.lines.size() && p.column >= 0);
      for (const auto& line : layout.lines) check(line.find('\n') == std::string::npos);
    }
  }
  for (int ctx = -2; ctx <= static_cast<int>(file->index().size()) + 1; ++ctx)
    check(file->hasTopic(ctx) || file->getTopic(ctx) == THelpFile::invalidTopic());

  const auto again = encodeHelpFile(file->topics(), file->index(), file->intWidth());
  check(again.has_value());
  const auto reread = THelpFile::fromBytes(*again);
  check(reread && reread->topics() == file->topics() && reread->index() == file->index());
  return 0;
}
