// One directory as the file dialog lists it, read through the platform's file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/directory.h"

// One entry of a directory as the file dialog lists it.
struct TSearchRec {
  std::string name;       // the name as the file system has it (bytes)
  std::string shownName;  // code-page bytes; '?' for what the code page cannot show
  bool directory = false;
  std::uintmax_t size = 0;
  std::optional<platform::LocalTime> modified;  // last modification
  bool parent() const { return name == ".."; }
};

// The regular files of dir whose names match the wildcard (code-page bytes), then its
// subdirectories, then ".." (not at the root), each group sorted by name; links count
// as what they point to. Names starting with a dot are left out unless the wildcard
// starts with one. An unreadable directory gives no files and no subdirectories.
std::vector<TSearchRec> readDirectory(const platform::FileSystem& fs, const std::string& dir,
                                      std::string_view wildCard);

// A modification time as the dialog shows it: "Dec 22,2026  10:13a", the hour 1..12
// followed by 'a' before noon and 'p' from noon on.
std::string fileTimeText(const platform::LocalTime& t);
