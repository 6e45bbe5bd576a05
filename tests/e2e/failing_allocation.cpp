// Preloaded into a program under test: once the program has created a file
// with mkostemp, its Nth allocation after that (N from the environment
// variable VELMORA_FAIL_ALLOCATION) fails, once. Only for builds without
// sanitizers, which bring their own allocator.

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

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

extern "C" int mkostemp(char* name, int flags) {
  using Real = int (*)(char*, int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mkostemp"));
  const int fd = real(name, flags);
  const char* planned = getenv("VELMORA_FAIL_ALLOCATION");
  if (fd >= 0 && planned) g_allocationsLeft.store(atol(planned));
  return fd;
}
