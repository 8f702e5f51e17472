// libFuzzer target: a settings data file as arbitrary file contents. Built and run by
// scripts/fuzz.sh. Each input is written to one file in a private temporary directory
// and loaded into a record filled with a marker. Only a file of at least twelve bytes
// that starts with the magic loads, and then exactly bytes 4..11 land in the record;
// any other result leaves the record as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/datafile.h"
#include "fuzz_temp_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

fuzz::TempFile* file = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  file = new fuzz::TempFile("md240919.dat");
  sets out{};
  check(files::loadDataFile(file->path(), out) == platform::ErrorCode::Missing);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  file->write(data, size);
  // The marker depends on the input, so that no fixed pattern can hide a copy.
  sets marker;
  std::memset(&marker, size > 0 ? data[size - 1] ^ 0x5A : 0xA5, sizeof marker);
  sets out = marker;
  const platform::Error got = files::loadDataFile(file->path(), out);
  const bool isDataFile =
      size >= files::dataFileSize && std::memcmp(data, files::dataFileMagic.data(), files::dataFileMagic.size()) == 0;
  if (isDataFile) {
    check(!got && std::memcmp(&out, data + files::dataFileMagic.size(), sizeof out) == 0);
  } else {
    check(got == platform::ErrorCode::BadContents && std::memcmp(&out, &marker, sizeof out) == 0);
  }
  check(!files::loadFailedText(got).empty() || !got);
  return 0;
}
