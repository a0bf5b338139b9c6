// How much memory the service process holds: its peak resident memory, read from /proc,
// for tests that check that some input costs the service no more than a bound.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace testing_support {

// Under a sanitizer most of a process's memory is the sanitizer's (shadow memory, freed
// blocks held back) and its work runs many times slower: figures of the service's memory
// would measure the sanitizer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool UnderSanitizer = true;
#else
constexpr bool UnderSanitizer = false;
#endif
#else
constexpr bool UnderSanitizer = false;
#endif

// The most memory the process has held so far (VmHWM), in bytes.
std::size_t PeakMemory(pid_t pid);

// The memory the process holds now (VmRSS), in bytes.
std::size_t ResidentMemory(pid_t pid);

// Makes the process's current resident memory its peak, so that the next peak is that of
// what follows.
void ResetPeakMemory(pid_t pid);

}  // namespace testing_support
