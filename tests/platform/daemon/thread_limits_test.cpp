// The service's threads get the small stacks it sets, its libraries' threads included
// (they are started by std::thread or pthread_create without attributes of their own).
#include "platform/daemon/thread_limits.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace {

size_t stackOfANewThread() {
  size_t size = 0;
  std::thread([&size] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }).join();
  return size;
}

}  // namespace

TEST(ThreadLimits, ThreadsStartedAfterwardsGetTheSmallStack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizer stacks keep their size";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "sanitizer stacks keep their size";
#endif
#endif
  ASSERT_TRUE(platform::limitThreadMemory(256 * 1024, 2));
  EXPECT_EQ(stackOfANewThread(), 256u * 1024);
}
