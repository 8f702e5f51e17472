/*
 * Turns a raw directory listing into the order the file dialog shows and formats modification
 * times. Files and directories are collected apart, sorted by the same comparison and joined; ".."
 * is added after the sorting, so it stays last.
 */
#include "tv/file_listing.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/codepage.h"
#include "tv/file_names.h"

namespace {

bool lessByName(const TSearchRec& a, const TSearchRec& b) {
  auto fold = [](const std::string& s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), foldAsciiCase);
    return out;
  };
  std::string fa = fold(a.shownName), fb = fold(b.shownName);
  if (fa != fb) return fa < fb;
  // Names that differ only in case, such as "README" and "readme", fall back to their bytes, so
  // their order does not depend on the order of the listing.
  return a.name < b.name;
}

}  // namespace

std::vector<TSearchRec> readDirectory(const platform::FileSystem& fs, const std::string& dir,
                                      std::string_view wildCard) {
  std::vector<TSearchRec> files, dirs;
  bool showHidden = !wildCard.empty() && wildCard.front() == '.';
  // Names are matched by their own bytes, as the shell's fnmatch would.
  const std::string pattern = fileSystemName(wildCard);
  for (platform::DirEntry& e : fs.list(dir)) {
    if (e.name.empty() || (e.name.front() == '.' && !showHidden)) continue;
    TSearchRec r;
    // Directories are not matched against the wildcard, so the user can still enter them when it
    // is "*.cpp".
    r.directory = e.kind == platform::DirEntry::Kind::Directory;  // links followed
    // Only what can be loaded: no FIFOs, devices or sockets, whose opening can block.
    if (!r.directory && (e.kind != platform::DirEntry::Kind::File || !wildcardMatch(pattern, e.name))) continue;
    // This has to come before the next line, which moves the name out of e.
    r.shownName = shownFileName(e.name);
    r.name = std::move(e.name);
    r.size = r.directory ? 0 : e.size;
    r.modified = e.modified;
    (r.directory ? dirs : files).push_back(std::move(r));
  }
  std::sort(files.begin(), files.end(), lessByName);
  std::sort(dirs.begin(), dirs.end(), lessByName);
  files.insert(files.end(), std::make_move_iterator(dirs.begin()), std::make_move_iterator(dirs.end()));
  if (normalPath(dir) != "/") {
    TSearchRec& up = files.emplace_back();
    up.name = "..";
    up.shownName = "..";
    up.directory = true;
    if (auto e = fs.entry(withSlash(dir) + "..")) up.modified = e->modified;
  }
  return files;
}

std::string fileTimeText(const platform::LocalTime& t) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int hour = t.hour % 12;
  if (hour == 0) hour = 12;
  char buf[40];
  // The month counts from 1: 12 gives (12 + 11) % 12 = 11, "Dec", and 1 gives 0, "Jan".
  std::snprintf(buf, sizeof buf, "%s %2d,%4d  %2d:%02d%c", months[(t.month + 11) % 12], t.day, t.year, hour, t.minute,
                t.hour < 12 ? 'a' : 'p');
  return buf;
}
