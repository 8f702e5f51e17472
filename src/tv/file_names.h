// File names as the file dialog matches, shows and takes them back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when a name matches a wildcard ('*' any run, '?' one byte), ASCII letters
// compared without regard to case: what fnmatch with FNM_CASEFOLD | FNM_NOESCAPE says
// in the C locale, except that '[' is an ordinary character and "*.*" matches every
// name.
bool wildcardMatch(std::string_view pattern, std::string_view name);

// The name as the dialog shows it: code-page bytes, with '?' standing in for control
// characters, for what the code page lacks and for bytes that the locale's character
// set does not read (in UTF-8: overlong forms included). Typed back into the name line, a shown name opens its entry.
std::string shownFileName(std::string_view fsName);

// Text typed into the dialog (code-page bytes) spelt as the file system spells names:
// in the locale's character set.
std::string fileSystemName(std::string_view typed);

// Of the names in a directory (file-system bytes), the one that a name typed into the
// dialog (code-page bytes) stands for: the name spelt so when there is one, else the
// one shown as the typed text (of several shown alike, the first by its bytes); ""
// for none.
std::string nameTypedBack(std::string_view typed, const std::vector<std::string>& names);

// ASCII letters in lower case, other bytes as they are.
inline char foldAsciiCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A path with "." and ".." taken out and repeated '/' made one, by its text alone (no
// link is looked at): "/a/b/../c/./" gives "/a/c/"; a final '/' (or "." or "..")
// leaves a final '/'.
std::string normalPath(std::string_view path);

// The path ending in '/'.
std::string withSlash(std::string path);
