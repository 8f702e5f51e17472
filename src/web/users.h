// The users of the web page and the API: one line per user, "NAME:ROLE:HASH", the hash
// made by the system's password-hashing library (yescrypt through libcrypt). No clear
// password is ever written or kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

enum class Role { Viewer, Admin };

// "viewer", "admin".
const char* roleName(Role r);
std::optional<Role> roleByName(std::string_view name);

struct User {
  std::string name;
  Role role = Role::Viewer;
  std::string hash;
};

// A user name the file can hold: 1..64 of letters, digits, ".", "_", "-", "@".
bool validUserName(std::string_view name);

struct UsersResult {
  std::optional<std::vector<User>> users;  // empty on error
  std::string error;                       // "FILE:LINE: reason" or "FILE: reason"
};

// Reads the users file; a missing file is an error (the service names it).
UsersResult loadUsers(const std::string& path);
UsersResult parseUsers(std::string_view text, const std::string& path);
std::string usersText(const std::vector<User>& users);

// A new yescrypt hash of the password; empty when the library fails.
std::string hashPassword(std::string_view password);
// Whether the password matches the hash, compared in constant time.
bool passwordMatches(std::string_view password, const std::string& hash);

}  // namespace web
