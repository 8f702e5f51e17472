// Network-line figures against misbehaving servers (prints a table; asserts nothing):
// for each mode of the test servers, how long the set-up (or the read after it) took
// beside its bound, how long a key took to be answered, and the peak memory growth.
// Targets: within the bound + 100 ms, a key within 50 ms, growth under 1 MB.
//
// Usage: lumvera-hostile-bench [--reps N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/hostile_cases.h"

int main(int argc, char** argv) {
  int reps = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: lumvera-hostile-bench [--reps N]\n");
      return 2;
    }
  }
  std::printf("network line against misbehaving servers, worst of %d runs each\n", reps);
  std::printf("%-40s %9s %9s %9s %9s %10s  %s\n", "mode", "bound ms", "took ms", "over ms", "key ms", "memory KB",
              "ended with");
  for (const hostile::Case& c : hostile::kCases) {
    int64_t took = 0, key = -1;
    long memory = 0;
    int error = -1;
    for (int r = 0; r < reps; ++r) {
      hostile::Outcome plain = hostile::run(c);
      took = std::max(took, c.readAfter ? plain.readUs : plain.setUpUs);
      memory = std::max(memory, plain.memoryKb);
      error = static_cast<int>(plain.fault.error);
      hostile::Outcome keyed = hostile::run(c, 300'000);
      key = std::max(key, keyed.keyUs);
    }
    std::string ended = error == static_cast<int>(c.error) ? "as expected" : "error " + std::to_string(error);
    auto ms = [](int64_t us) { return static_cast<double>(us) / 1000.0; };
    char keyText[32] = "-";
    if (key >= 0) std::snprintf(keyText, sizeof keyText, "%.2f", ms(key));
    std::printf("%-40s %9.0f %9.1f %9.1f %9s %10ld  %s\n", c.what, ms(c.boundUs), ms(took), ms(took - c.boundUs),
                keyText, memory, ended.c_str());
  }
  std::printf("key ms \"-\": the mode ends before the key comes (300 ms)\n");
  return 0;
}
