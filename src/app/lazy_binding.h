#pragma once
#include <cstddef>
#include <mutex>

// The other half of the stubs cmake/lazy_stubs.cmake generates: loading the library and
// filling the stubs' slots at the first call of any of them.
namespace stavora::lazy {

// A generated stub file's table, laid out as the assembly writes it.
struct Table {
    void** slots;  // one per name, each first pointing at the resolver
    std::size_t count;
    const char* names;  // the mangled names, each ended by a NUL, in slot order
};

// Opens `library` and fills every slot of `table` from it, once: a thread that calls meanwhile
// waits for it. `loaded` runs on the library's handle before any slot is filled, so every
// call through a stub comes after it. A library that cannot be loaded or a name it lacks ends
// the process with one line on standard error naming it, as a library missing at start-up does.
void bind(const Table& table, std::once_flag& once, const char* library, void (*loaded)(void*));

// `name` of the opened `library`, or the same end as a name missing from a table.
void* symbol(void* handle, const char* name, const char* library);

}  // namespace stavora::lazy
