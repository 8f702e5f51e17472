// Who is asking: Basic credentials, sessions and the slow-down of failed logins.
#include <gtest/gtest.h>

#include <set>

#include "web/auth.h"

namespace {

using namespace std::chrono_literals;

// The decoded text is split at its first colon: "anna:ti:ok" is user anna with password "ti:ok".
// An empty password is still read; refusing it is not the parser's task.
TEST(BasicCredentials, ReadsTheHeaderOrNothing) {
  struct Case {
    const char* header;
    bool ok;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"Basic YW5uYTp0aXRvaw==", true, "anna", "titok"},
      {"basic YW5uYTp0aXRvaw==", true, "anna", "titok"},
      {"Basic YW5uYTp0aTpvaw", true, "anna", "ti:ok"},  // a colon in the password, no padding
      {"Basic YW5uYTo=", true, "anna", ""},
      {"Basic YW5uYQ==", false, "", ""},  // no colon
      {"Basic !!!!", false, "", ""},
      {"Bearer abc", false, "", ""},
      {"Basic", false, "", ""},
      {"Basic YW5u=YTp0aXRvaw", false, "", ""},  // text after padding
  };
  for (const Case& c : cases) {
    auto r = web::basicCredentials(c.header);
    ASSERT_EQ(r.has_value(), c.ok) << c.header;
    // A refused header has no user or password to compare.
    if (!r) continue;
    EXPECT_EQ(r->user, c.user);
    EXPECT_EQ(r->password, c.password);
  }
}

TEST(LoginThrottle, LocksOutLongerAfterEachFailureBeyondTheFreeOnes) {
  web::LoginThrottle t;
  auto now = web::Clock::now();
  // The lock is asked for before each failure, so this also shows that none of the free ones
  // starts a wait.
  for (int i = 0; i < web::LoginThrottle::kFree; ++i) {
    EXPECT_EQ(t.lockedFor("user:anna", now).count(), 0) << i;
    t.failed("user:anna", now);
  }
  EXPECT_EQ(t.lockedFor("user:anna", now).count(), 0);
  std::vector<long> locks;
  for (int i = 0; i < 12; ++i) {
    t.failed("user:anna", now);
    locks.push_back(t.lockedFor("user:anna", now).count());
    // Moves to the moment the lock runs out. The next failure still doubles the wait, so sitting
    // out a lock does not reset the count.
    now += std::chrono::seconds(locks.back());
  }
  // Doubles from one second; after 256 the next would be 512, and the limit of 300 takes over.
  EXPECT_EQ(locks, (std::vector<long>{1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300, 300}));
  EXPECT_EQ(t.lockedFor("user:bela", now).count(), 0) << "other keys are free";
  t.succeeded("user:anna");
  EXPECT_EQ(t.lockedFor("user:anna", now).count(), 0);
  t.failed("user:anna", now);
  EXPECT_EQ(t.lockedFor("user:anna", now).count(), 0) << "a success starts the count afresh";
}

TEST(Accounts, SessionsEndWithTheirTimeAndWithTheirUsersPassword) {
  web::Accounts a;
  // Kept for both user lists below, so that anna's entry is the same to the letter when the list
  // is set again.
  const std::string annaHash = web::hashPassword("titok");
  a.setUsers({{"anna", web::Role::Admin, annaHash}, {"bela", web::Role::Viewer, web::hashPassword("b")}});
  EXPECT_FALSE(a.check("anna", "rossz"));
  EXPECT_FALSE(a.check("senki", "titok"));
  auto who = a.check("anna", "titok");
  ASSERT_TRUE(who);
  EXPECT_EQ(who->role, web::Role::Admin);
  EXPECT_TRUE(a.check("anna", "titok")) << "remembered";

  const auto now = web::Clock::now();
  std::set<std::string> tokens;
  for (int i = 0; i < 20; ++i) tokens.insert(a.openSession(*who, now));
  // The set drops duplicates, so 20 means that no two tokens were equal.
  EXPECT_EQ(tokens.size(), 20u);
  const std::string token = *tokens.begin();
  EXPECT_GE(token.size(), 43u);
  ASSERT_TRUE(a.session(token, now + 1h));
  // The time is an argument, so the end of a session is reached without waiting for it.
  EXPECT_FALSE(a.session(token, now + web::Accounts::kSessionLife + 1s));
  EXPECT_FALSE(a.session("made-up", now));

  // A second token, because the first has just been asked for past its end.
  const std::string other = *std::next(tokens.begin());
  a.setUsers({{"anna", web::Role::Admin, annaHash}, {"bela", web::Role::Viewer, web::hashPassword("b")}});
  EXPECT_TRUE(a.session(other, now)) << "the same password keeps the session";
  a.setUsers({{"anna", web::Role::Admin, web::hashPassword("uj")}});
  EXPECT_FALSE(a.session(other, now)) << "a new password ends it";
  // This password was accepted twice above; a remembered yes must not outlive the hash it was
  // checked against.
  EXPECT_FALSE(a.check("anna", "titok")) << "and forgets the old one";
}

}  // namespace
