// Preloaded into a program under test: once its main has begun, the first
// QTEST_ALLOCATIONS_BEFORE_FAILURE allocations succeed and every later one
// fails as on a machine without memory (a null pointer, errno ENOMEM).
// What the C library and the C++ runtime allocate before main (the runtime's
// emergency buffer for exceptions among it) is never refused.
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

#include <atomic>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> g_armed{false};
std::atomic<long> g_left{0};

bool refuse() {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  if (g_left.fetch_sub(1, std::memory_order_relaxed) > 0) return false;
  errno = ENOMEM;
  return true;
}

using Main = int (*)(int, char**, char**);
Main g_main = nullptr;

int armedMain(int argc, char** argv, char** envp) {
  const char* count = getenv("QTEST_ALLOCATIONS_BEFORE_FAILURE");
  if (count != nullptr) {
    g_left.store(strtol(count, nullptr, 10));
    g_armed.store(true);
  }
  return g_main(argc, argv, envp);
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return refuse() ? nullptr : __libc_malloc(size); }
void* calloc(size_t count, size_t size) { return refuse() ? nullptr : __libc_calloc(count, size); }
void* realloc(void* block, size_t size) { return refuse() ? nullptr : __libc_realloc(block, size); }
void* aligned_alloc(size_t alignment, size_t size) {
  return refuse() ? nullptr : __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) { return refuse() ? nullptr : __libc_memalign(alignment, size); }
int posix_memalign(void** block, size_t alignment, size_t size) {
  if (refuse()) return ENOMEM;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *block = p;
  return 0;
}

// The program's main is wrapped so that refusing starts there.
int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
  using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
  auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
  g_main = main;
  return start(armedMain, argc, argv, init, fini, rtld_fini, stack_end);
}

}  // extern "C"
