/*
 * Keeps a fake directory tree as a flat map from normalized absolute path to entry, with no tree
 * links: a directory's children are found by comparing parent paths. The constructor puts in the
 * root, on which the adding methods rely. Lookups by entry() resolve "." and "..", while list()
 * only strips trailing slashes.
 */
#include "platform/directory.h"

namespace platform {

namespace {

// "/a/b/" and "/a/b" name the same entry.
std::string key(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string parentOf(const std::string& k) {
  auto slash = k.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : k.substr(0, slash);
}

}  // namespace

FakeFileSystem::FakeFileSystem(std::string currentDirectory) : current_(std::move(currentDirectory)) {
  entries_["/"] = DirEntry{"/", DirEntry::Kind::Directory, 0, std::nullopt};
}

void FakeFileSystem::addDirectory(const std::string& path, std::optional<LocalTime> modified) {
  addFile(path, 0, modified, DirEntry::Kind::Directory);
}

void FakeFileSystem::addFile(const std::string& path, std::uintmax_t size, std::optional<LocalTime> modified,
                             DirEntry::Kind kind) {
  std::string k = key(path);
  // Creates missing parents from the innermost outwards. It ends at the latest at "/", which the
  // constructor entered; without that entry the loop would not stop.
  for (std::string p = parentOf(k); !entries_.count(p); p = parentOf(p))
    entries_[p] = DirEntry{p.substr(p.rfind('/') + 1), DirEntry::Kind::Directory, 0, std::nullopt};
  // Adding a path again replaces its entry.
  entries_[k] = DirEntry{k.substr(k.rfind('/') + 1), kind, size, modified};
}

std::vector<DirEntry> FakeFileSystem::list(const std::string& dir) const {
  std::vector<DirEntry> out;
  std::string k = key(dir);
  auto it = entries_.find(k);
  if (it == entries_.end() || it->second.kind != DirEntry::Kind::Directory) return out;
  for (const auto& [path, e] : entries_)
    if (path != "/" && path != k && parentOf(path) == k) out.push_back(e);
  return out;
}

std::optional<DirEntry> FakeFileSystem::entry(const std::string& path) const {
  // ".." and "." as the system resolves them.
  std::string k;
  // Resolution is purely textual: "/a/b/../c" becomes "/a/c" whether or not "/a/b" exists, ".." at
  // the root stays there, and a relative path counts from the root, not from current_.
  for (size_t start = 0; start < path.size();) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..")
      k = k.empty() ? "" : k.substr(0, k.rfind('/'));
    else if (!part.empty() && part != ".")
      k += "/" + part;
    start = slash + 1;
  }
  auto it = entries_.find(k.empty() ? "/" : k);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform
