#include "support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define PROFILE_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROFILE_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef PROFILE_COUNTS_ALLOCATIONS
#define PROFILE_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<long> allocations{0};
}  // namespace

namespace support {

bool allocationsCounted() { return PROFILE_COUNTS_ALLOCATIONS != 0; }

long allocationCount() { return allocations.load(); }

}  // namespace support

#if PROFILE_COUNTS_ALLOCATIONS
// Every allocation of the test program passes here and is counted. The compiler cannot tell
// that the replaced operator new is malloc, hence the pragma.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif
