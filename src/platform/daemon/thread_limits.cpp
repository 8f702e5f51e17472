/*
 * Caps malloc's arenas and sets the default stack size for threads created later, so it has to run
 * before those threads start.
 */
#include "platform/daemon/thread_limits.h"

#include <malloc.h>
#include <pthread.h>

namespace platform {

namespace {

constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace

bool limitThreadMemory(size_t stackBytes, int arenas) {
  bool ok = mallopt(M_ARENA_MAX, arenas) == 1;
  if (kSanitized) return ok;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // The earlier result is tested last, so the stack size is set even when mallopt refused.
  ok = pthread_attr_setstacksize(&attr, stackBytes) == 0 && pthread_setattr_default_np(&attr) == 0 && ok;
  pthread_attr_destroy(&attr);
  return ok;
}

}  // namespace platform
