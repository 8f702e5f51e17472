/*
 * Reads and writes the users file and makes and checks password hashes with libcrypt. Parsing is
 * all or nothing: the first bad row gives an error with its line number and no users. Checking a
 * password hashes it again with the stored hash as the setting, then compares the two texts.
 */
#include "web/users.h"

#include <crypt.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/file_errors.h"
#include "platform/error.h"
#include "platform/file_io.h"

namespace web {
namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;

}  // namespace

const char* roleName(Role r) { return r == Role::Admin ? "admin" : "viewer"; }

std::optional<Role> roleByName(std::string_view name) {
  if (name == "admin") return Role::Admin;
  if (name == "viewer") return Role::Viewer;
  return std::nullopt;
}

bool validUserName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                    ch == '_' || ch == '-' || ch == '@';
    if (!ok) return false;
  }
  return true;
}

UsersResult parseUsers(std::string_view text, const std::string& path) {
  std::vector<User> users;
  int line = 0;
  while (!text.empty()) {
    ++line;
    const auto end = text.find('\n');
    std::string_view row = text.substr(0, end);
    // A last row without a newline takes the rest of the text, which ends the loop. Skipped rows
    // have been counted already, so error messages give the file's real line numbers.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (row.empty() || row[0] == '#') continue;
    auto fail = [&](const std::string& why) {
      return UsersResult{std::nullopt, path + ":" + std::to_string(line) + ": " + why};
    };
    const auto c1 = row.find(':');
    // In "ops:admin:$y$x" the colons are at 3 and 9, so the role is the 5 characters from position
    // 4. The rest is the hash, later colons included.
    const auto c2 = c1 == std::string_view::npos ? c1 : row.find(':', c1 + 1);
    if (c2 == std::string_view::npos) return fail("NÉV:SZEREP:HASH alakú sor kell");
    User u;
    u.name = std::string(row.substr(0, c1));
    const auto role = roleByName(row.substr(c1 + 1, c2 - c1 - 1));
    u.hash = std::string(row.substr(c2 + 1));
    if (!validUserName(u.name)) return fail("érvénytelen felhasználónév");
    if (!role) return fail(u.name + ": a szerep admin vagy viewer lehet");
    u.role = *role;
    // The hashes made here start with "$", so a clear password typed into the file is usually
    // caught by this test.
    if (u.hash.empty() || u.hash[0] != '$') return fail(u.name + ": nem jelszókivonat (a lumvera passwd írja)");
    for (const User& other : users)
      if (other.name == u.name) return fail(u.name + ": kétszer szerepel");
    users.push_back(std::move(u));
  }
  return {std::move(users), {}};
}

UsersResult loadUsers(const std::string& path) {
  platform::FileBytes f = platform::readWholeFile(path, kMaxFileBytes);
  if (!f)
    return {std::nullopt,
            platform::shownText(path) + ": " + files::fileErrorReason(f.error, files::SystemWords::Hungarian)};
  return parseUsers(f.bytes, path);
}

std::string usersText(const std::vector<User>& users) {
  std::string text = "# lumvera passwd: NÉV:SZEREP:HASH (yescrypt)\n";
  for (const User& u : users) text += u.name + ":" + roleName(u.role) + ":" + u.hash + "\n";
  return text;
}

std::string hashPassword(std::string_view password) {
  const std::string phrase(password);
  // With no random bytes given, the library draws the salt from the system itself; a count of 0
  // selects its default cost.
  std::unique_ptr<char, decltype(&std::free)> setting(crypt_gensalt_ra("$y$", 0, nullptr, 0), &std::free);
  if (!setting) return {};
  void* data = nullptr;
  int size = 0;
  const char* hashed = crypt_ra(phrase.c_str(), setting.get(), &data, &size);
  // libcrypt can report failure as null or as text starting with "*", so the "$" is tested too.
  // The result lies inside data and has to be copied out before that is wiped.
  std::string out = hashed && hashed[0] == '$' ? hashed : "";
  if (data) {
    explicit_bzero(data, static_cast<std::size_t>(size));
    std::free(data);
  }
  return out;
}

bool passwordMatches(std::string_view password, const std::string& hash) {
  if (hash.empty() || hash[0] != '$') return false;
  const std::string phrase(password);
  void* data = nullptr;
  int size = 0;
  // The stored hash carries its own method, cost and salt, so the right password yields the same
  // text again.
  const char* hashed = crypt_ra(phrase.c_str(), hash.c_str(), &data, &size);
  bool same = false;
  if (hashed && hashed[0] == '$' && std::strlen(hashed) == hash.size()) {
    unsigned char diff = 0;
    // Gathers the differences of all bytes without stopping early, so the time taken does not tell
    // where the first one is.
    for (std::size_t i = 0; i < hash.size(); ++i) diff |= static_cast<unsigned char>(hashed[i] ^ hash[i]);
    same = diff == 0;
  }
  if (data) {
    // The work area can hold traces of the password, so it is wiped before being freed.
    explicit_bzero(data, static_cast<std::size_t>(size));
    std::free(data);
  }
  return same;
}

}  // namespace web
