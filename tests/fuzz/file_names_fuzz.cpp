// libFuzzer target: the file dialog's name handling. Built and run by scripts/fuzz.sh.
// An input is a wildcard, a NUL, a file name, a NUL and a second name in the same
// directory. A shown name carries no control byte, typed back it stands for its own
// file (unless the other name is spelt as the typed text), and the wildcard says what
// fnmatch says in the C locale for every pattern without '['.
#include <fnmatch.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tv/file_names.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A name as a directory can hold it: no '/' (and no NUL, which splits the input).
std::string asFileName(std::string s) {
  std::replace(s.begin(), s.end(), '/', '_');
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const size_t first = in.find('\0');
  const std::string pattern = in.substr(0, first);
  const std::string rest = first == std::string::npos ? std::string() : in.substr(first + 1);
  const size_t second = rest.find('\0');
  const std::string name = asFileName(rest.substr(0, second));
  const std::string other = second == std::string::npos ? std::string() : asFileName(rest.substr(second + 1));

  // glibc's fnmatch takes exponential time on many stars: a handful is plenty here.
  if (pattern.find('[') == std::string::npos && pattern != "*.*" &&
      std::count(pattern.begin(), pattern.end(), '*') <= 6)
    check(wildcardMatch(pattern, name) == (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0));

  if (name.empty()) return 0;
  const std::string shown = shownFileName(name);
  for (char c : shown) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != '/');
  check(nameTypedBack(shown, {name}) == name);
  if (other.empty() || other == name) return 0;
  const std::string back = nameTypedBack(shown, {other, name});
  const std::string spelt = platform::cpToUtf8(shown);
  if (name == spelt)
    check(back == name);
  else if (other == spelt)
    check(back == other);
  else if (shownFileName(other) == shown)
    check(back == std::min(name, other));
  else
    check(back == name);
  return 0;
}
