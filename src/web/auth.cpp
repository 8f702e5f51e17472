/*
 * Holds what a login rests on: random tokens, parsing of Basic credentials, growing locks after
 * failures, and the table of users and sessions. check() tests a password, openSession() then
 * issues a token, and session() turns that token back into an identity. Accounts and LoginThrottle
 * each guard their tables with a mutex of their own, and slow password hashing is kept outside it.
 * Replacing the users drops the sessions and remembered passwords that no longer apply.
 */
#include "web/auth.h"

#include <gnutls/crypto.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace web {
namespace {

// Used for tokens only: '-' and '_' need no escaping in a cookie. The decoder below takes '+' and
// '/' instead.
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so it is repeated
// until the buffer is full. Any other error throws, so a partly filled buffer is never used.
void fillRandom(unsigned char* into, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = getrandom(into + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    done += static_cast<std::size_t>(got);
  }
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Each character adds 6 bits, and a byte leaves as soon as 8 are there: "YTpi" becomes "a:b".
// Missing padding is accepted and leftover bits are dropped.
std::optional<std::string> decodeBase64(std::string_view text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    const int v = base64Value(text[i]);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  // After the first '=' only more of them may follow.
  for (; i < text.size(); ++i)
    if (text[i] != '=') return std::nullopt;
  return out;
}

}  // namespace

std::string randomToken(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  fillRandom(raw.data(), raw.size());
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char b : raw) {
    bits = (bits << 8) | b;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(kBase64Url[(bits >> count) & 0x3F]);
    }
  }
  // Leftover bits are filled with zeros on the right: 2 bytes are 16 bits, which give two
  // characters and a third from the last 4 bits.
  if (count > 0) out.push_back(kBase64Url[(bits << (6 - count)) & 0x3F]);
  return out;
}

std::optional<BasicCredentials> basicCredentials(std::string_view header) {
  constexpr std::string_view kScheme = "basic ";
  // At least one character has to follow the scheme, which is compared without regard to case.
  if (header.size() <= kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(header[i]))) != kScheme[i]) return std::nullopt;
  header.remove_prefix(kScheme.size());
  while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
  while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
  std::optional<std::string> text = decodeBase64(header);
  if (!text) return std::nullopt;
  // The first colon separates, so a password may contain colons but a user name can't: "a:b:c" is
  // user "a" with password "b:c".
  const auto colon = text->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return BasicCredentials{text->substr(0, colon), text->substr(colon + 1)};
}

std::chrono::seconds LoginThrottle::lockedFor(const std::string& key, Clock::time_point now) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end() || it->second.until <= now) return std::chrono::seconds(0);
  // Rounded up, so 0.2 seconds left count as 1: the caller takes 0 as not locked.
  return std::chrono::ceil<std::chrono::seconds>(it->second.until - now);
}

void LoginThrottle::failed(const std::string& key, Clock::time_point now) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Keys come from outside, so the table is bounded: a new key in a full table displaces the one
  // whose last failure is oldest.
  if (entries_.size() >= kMaxKeys && !entries_.count(key)) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    entries_.erase(oldest);
  }
  Entry& e = entries_[key];
  // A key quiet for longer than the longest lock starts afresh.
  if (e.failures > 0 && now - e.last > kLongest) e.failures = 0;
  ++e.failures;
  e.last = now;
  if (e.failures > kFree) {
    // The first failure beyond kFree locks for 1 second, the next for 2, then 4, up to kLongest.
    // The limit of 16 keeps the shift in range however many failures there are.
    const int doublings = std::min(e.failures - kFree - 1, 16);
    const auto lock = std::min<std::chrono::seconds>(std::chrono::seconds(1LL << doublings), kLongest);
    e.until = now + lock;
  }
}

void LoginThrottle::succeeded(const std::string& key) {
  std::lock_guard<std::mutex> hold(mutex_);
  entries_.erase(key);
}

// The dummy hash belongs to a random password that is not kept. The key is new for each object, so
// fingerprints mean nothing outside it.
Accounts::Accounts() : dummyHash_(hashPassword(randomToken())) { fillRandom(key_.data(), key_.size()); }

void Accounts::setUsers(std::vector<User> users) {
  std::lock_guard<std::mutex> hold(mutex_);
  users_ = std::move(users);
  // A remembered password may no longer be right for the new list, so each has to pass the full
  // hash again.
  good_.clear();
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    const User* u = find(it->second.who.user);
    // A session survives only if its user still exists with the same hash and role, so a new
    // password or role forces a new login.
    if (!u || u->hash != it->second.hash || u->role != it->second.who.role)
      it = sessions_.erase(it);
    else
      ++it;
  }
}

// The caller must hold mutex_. The pointer is good only until setUsers() replaces the list, so
// check() copies what it needs before unlocking.
const User* Accounts::find(const std::string& name) const {
  for (const User& u : users_)
    if (u.name == name) return &u;
  return nullptr;
}

std::string Accounts::fingerprint(const std::string& user, const std::string& password) const {
  std::string message = user;
  // The zero byte keeps the pairs "ab", "c" and "a", "bc" from giving the same message.
  message.push_back('\0');
  message += password;
  unsigned char out[32];
  // GnuTLS is the web server's own TLS library: nothing more is loaded for this.
  if (gnutls_hmac_fast(GNUTLS_MAC_SHA256, key_.data(), key_.size(), message.data(), message.size(), out) != 0)
    throw std::runtime_error("HMAC-SHA256 failed");
  explicit_bzero(message.data(), message.size());
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::optional<Identity> Accounts::check(const std::string& user, const std::string& password) {
  std::string hash;
  Role role = Role::Viewer;
  const std::string print = fingerprint(user, password);
  const auto now = Clock::now();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    const User* u = find(user);
    if (!u) {
      hash = dummyHash_;  // the same work as for a real user: timing tells nobody who exists
    } else {
      hash = u->hash;
      role = u->role;
      // A password found right recently skips the slow hash, which matters for Basic callers that
      // send it with each request.
      if (auto it = good_.find(print); it != good_.end() && it->second > now) return Identity{user, role};
    }
  }
  // Runs without the lock, so other requests aren't held up by the hashing.
  const bool ok = passwordMatches(password, hash);
  std::lock_guard<std::mutex> hold(mutex_);
  // The users may have been replaced during the hashing, so the user is looked up again and the
  // result counts only if the hash is still the same.
  const User* u = find(user);
  if (!ok || !u || u->hash != hash) return std::nullopt;
  // Bounds the memory; clearing costs the callers just one more full hash each.
  if (good_.size() > 4 * kMaxSessions) good_.clear();
  good_[print] = now + kRememberGood;
  return Identity{user, u->role};
}

std::string Accounts::openSession(const Identity& who, Clock::time_point now) {
  std::string token = randomToken();
  std::lock_guard<std::mutex> hold(mutex_);
  std::erase_if(sessions_, [now](const auto& s) { return s.second.expires <= now; });
  if (sessions_.size() >= kMaxSessions) {
    // All sessions get the same lifetime, so the one expiring first is also the oldest.
    auto oldest = std::min_element(sessions_.begin(), sessions_.end(),
                                   [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; });
    sessions_.erase(oldest);
  }
  const User* u = find(who.user);
  // The hash is stored so that setUsers() can tell later whether the password has changed.
  sessions_[token] = Session{who, u ? u->hash : std::string(), now + kSessionLife};
  return token;
}

// Use does not extend a session: it ends a fixed time after login, and an expired one is removed
// when it is asked for.
std::optional<Identity> Accounts::session(const std::string& token, Clock::time_point now) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto it = sessions_.find(token);
  if (it == sessions_.end()) return std::nullopt;
  if (it->second.expires <= now) {
    sessions_.erase(it);
    return std::nullopt;
  }
  return it->second.who;
}

void Accounts::closeSession(const std::string& token) {
  std::lock_guard<std::mutex> hold(mutex_);
  sessions_.erase(token);
}

std::string Accounts::hashOf(const std::string& user) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const User* u = find(user);
  // An unknown user gives an empty text, which the event streams take as a reason to end.
  return u ? u->hash : std::string();
}

std::size_t Accounts::sessionCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  // Includes expired sessions that have not been removed yet.
  return sessions_.size();
}

}  // namespace web
