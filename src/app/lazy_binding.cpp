#include "app/lazy_binding.h"

#include <dlfcn.h>

#include <cerrno>  // program_invocation_short_name
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace stavora::lazy {
namespace {

// Called from whatever thread made the first call, in the middle of it: no unwinding and no
// exit handlers while the other threads run on. Worded and ended as the dynamic loader does.
[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what, detail);
    std::fflush(stderr);
    std::_Exit(127);
}

void fill(const Table& table, const char* library, void (*loaded)(void*)) {
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib) fail("error while loading shared libraries", dlerror());  // names the library
    std::vector<void*> found(table.count);
    const char* name = table.names;
    for (std::size_t i = 0; i < table.count; ++i, name += std::strlen(name) + 1)
        found[i] = symbol(lib, name, library);
    if (loaded) loaded(lib);
    // Threads that enter a stub now jump straight on, without the once flag: each slot is
    // published whole, after everything above.
    for (std::size_t i = 0; i < table.count; ++i)
        __atomic_store_n(&table.slots[i], found[i], __ATOMIC_RELEASE);
}

}  // namespace

void* symbol(void* handle, const char* name, const char* library) {
    void* found = dlsym(handle, name);
    if (!found) {
        const std::string detail = std::string(library) + ": undefined symbol: " + name;
        fail("symbol lookup error", detail.c_str());
    }
    return found;
}

void bind(const Table& table, std::once_flag& once, const char* library, void (*loaded)(void*)) {
    std::call_once(once, fill, table, library, loaded);
}

}  // namespace stavora::lazy
