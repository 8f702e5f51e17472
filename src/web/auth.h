// Who is asking: HTTP Basic credentials checked against the users file (with a short-
// lived memory of good ones, as yescrypt takes a while on purpose), the page's sessions,
// and the slow-down of failed logins per user and per address.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/users.h"

namespace web {

using Clock = std::chrono::steady_clock;

// `bytes` random bytes from the kernel (getrandom) as unpadded base64url text.
std::string randomToken(std::size_t bytes = 32);

// "user:password" of an "Authorization: Basic ..." header; none when it is not one.
struct BasicCredentials {
  std::string user, password;
};
std::optional<BasicCredentials> basicCredentials(std::string_view authorization);

// Failed logins: after kFree failures in a row for a key (a user name, an address) each
// further one locks that key out for twice as long as the last, up to kLongest; a
// success clears the key. Keys are bounded: the oldest are forgotten first.
class LoginThrottle {
 public:
  static constexpr int kFree = 5;
  static constexpr std::chrono::seconds kLongest{300};
  static constexpr std::size_t kMaxKeys = 10000;

  // How long the key is still locked out; zero when it may try.
  std::chrono::seconds lockedFor(const std::string& key, Clock::time_point now) const;
  void failed(const std::string& key, Clock::time_point now);
  void succeeded(const std::string& key);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point until{}, last{};
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

struct Identity {
  std::string user;
  Role role = Role::Viewer;
};

// The users, the page's sessions and the memory of good Basic credentials.
class Accounts {
 public:
  static constexpr std::chrono::hours kSessionLife{12};
  static constexpr std::chrono::minutes kRememberGood{5};
  static constexpr std::size_t kMaxSessions = 1000;

  Accounts();
  // Puts a new list of users in force: sessions and remembered credentials of users that
  // are gone or whose password or role changed end.
  void setUsers(std::vector<User> users);

  // The user when the password is theirs. Slow (yescrypt) unless remembered.
  std::optional<Identity> check(const std::string& user, const std::string& password);
  // A new session for the user; its token for the cookie.
  std::string openSession(const Identity& who, Clock::time_point now);
  std::optional<Identity> session(const std::string& token, Clock::time_point now);
  void closeSession(const std::string& token);
  // The user's password hash now; empty for a user who is not there.
  std::string hashOf(const std::string& user) const;
  std::size_t sessionCount() const;

 private:
  struct Session {
    Identity who;
    std::string hash;  // the user's hash at login: a new password ends the session
    Clock::time_point expires;
  };
  const User* find(const std::string& name) const;
  std::string fingerprint(const std::string& user, const std::string& password) const;

  mutable std::mutex mutex_;
  std::vector<User> users_;
  std::map<std::string, Session> sessions_;
  std::map<std::string, Clock::time_point> good_;  // HMAC of user and password -> until
  std::array<unsigned char, 32> key_{};            // for those HMACs; never leaves memory
  std::string dummyHash_;                          // checked for a user who does not exist
};

}  // namespace web
