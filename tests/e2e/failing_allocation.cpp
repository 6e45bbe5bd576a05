// Preloaded into a program under test: from a starting point on, the
// program's Nth allocation (N from the environment variable
// VELMORA_FAIL_ALLOCATION) fails, once. The starting point is the first
// fchmod, which gives an output's temporary file its permissions once it is
// made (unnamed or named), or with VELMORA_FAIL_ALLOCATION_FROM=setvbuf the
// first setvbuf call (velmora-count's first act in main). Only for builds without
// sanitizers, which bring their own allocator.

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

extern "C" void* __libc_malloc(size_t size);

namespace {

std::atomic<long> g_allocationsLeft{-1};  // below 0: no failure planned

}  // namespace

extern "C" void* malloc(size_t size) {
  if (g_allocationsLeft.load(std::memory_order_relaxed) >= 0 &&
      g_allocationsLeft.fetch_sub(1) == 0) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

namespace {

std::atomic<bool> g_armed{false};

// Plans the failure when start is the chosen starting point, once.
void ArmAt(const char* start) {
  const char* planned = getenv("VELMORA_FAIL_ALLOCATION");
  const char* from = getenv("VELMORA_FAIL_ALLOCATION_FROM");
  if (!planned || strcmp(from ? from : "fchmod", start) != 0) return;
  if (!g_armed.exchange(true)) g_allocationsLeft.store(atol(planned));
}

}  // namespace

extern "C" int fchmod(int fd, mode_t mode) {
  using Real = int (*)(int, mode_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fchmod"));
  const int result = real(fd, mode);
  ArmAt("fchmod");
  return result;
}

extern "C" int setvbuf(FILE* stream, char* buffer, int mode, size_t size) {
  using Real = int (*)(FILE*, char*, int, size_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "setvbuf"));
  const int result = real(stream, buffer, mode, size);
  ArmAt("setvbuf");
  return result;
}
