// What one part tells the others through the service: a fact follows its teller, and a
// withdrawal waits for a read under way, so the teller may go once it returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "service/part_status.h"

namespace {

TEST(PartStatus, AFactFollowsItsTellerUntilWithdrawn) {
  service::PartStatus status;
  EXPECT_EQ(status.read(service::kBrokerConnected), std::nullopt);
  bool connected = false;
  status.tell(service::kBrokerConnected, [&] { return connected; });
  EXPECT_EQ(status.read(service::kBrokerConnected), false);
  connected = true;
  EXPECT_EQ(status.read(service::kBrokerConnected), true);
  EXPECT_EQ(status.read("other"), std::nullopt);
  status.tell(service::kBrokerConnected, [] { return false; });  // a new teller replaces the old
  EXPECT_EQ(status.read(service::kBrokerConnected), false);
  status.withdraw(service::kBrokerConnected);
  EXPECT_EQ(status.read(service::kBrokerConnected), std::nullopt);
  status.withdraw(service::kBrokerConnected);  // nothing to withdraw: harmless
}

TEST(PartStatus, AWithdrawalWaitsForTheReadUnderWay) {
  service::PartStatus status;
  std::atomic<bool> reading{false}, gone{false};
  bool goneWhileRead = false;
  status.tell("x", [&] {
    reading = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room for a withdrawal that would not wait
    goneWhileRead = gone;
    return true;
  });
  std::thread reader([&] { EXPECT_EQ(status.read("x"), true); });
  while (!reading) std::this_thread::yield();
  status.withdraw("x");
  gone = true;
  reader.join();
  EXPECT_FALSE(goneWhileRead);
  EXPECT_EQ(status.read("x"), std::nullopt);
}

}  // namespace
