// libFuzzer target: hom.cfg as arbitrary file contents. Built and run by scripts/fuzz.sh.
// The loader reads a path, so each input is written to one file in a private temporary
// directory first. The result must be exactly the file's first three bytes when they
// are all valid indexes, and the defaults otherwise.
#include <cstdint>
#include <cstdlib>

#include "files/config.h"
#include "fuzz_temp_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool same(const cDialogData& a, const cDialogData& b) {
  return a.SpeedData == b.SpeedData && a.ComData == b.ComData && a.Format == b.Format;
}

fuzz::TempFile* file = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  file = new fuzz::TempFile(files::configFileName);
  // No file, and a directory in its place, both give the defaults.
  check(same(files::loadConfigFile(file->path()), files::defaultConfig));
  check(same(files::loadConfigFile(file->directory()), files::defaultConfig));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  file->write(data, size);
  const cDialogData got = files::loadConfigFile(file->path());
  check(got.SpeedData < files::speedCount && got.ComData < files::portCount && got.Format < files::formatCount);
  const bool valid =
      size >= 3 && data[0] < files::speedCount && data[1] < files::portCount && data[2] < files::formatCount;
  check(same(got, valid ? cDialogData{data[0], data[1], data[2]} : files::defaultConfig));
  return 0;
}
