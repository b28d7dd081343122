// The lazy stubs the program binds OpenCV through, on a small library of their own: the first
// call of each kind of function passes its arguments and result through, and so do later ones.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/lazy_binding.h"
#include "lazy_probe.h"

namespace {

std::atomic<int> g_entered{0};  // calls that reached the resolver
int g_loads = 0;
bool g_hold_for_two = false;  // the load waits until two threads are in the resolver

void bind_probe(const stavora::lazy::Table* table, const char* library) {
    g_entered.fetch_add(1);
    g_entered.notify_all();
    static std::once_flag once;
    stavora::lazy::bind(*table, once, library, [](void*) {
        ++g_loads;
        for (int n = g_entered.load(); g_hold_for_two && n < 2; n = g_entered.load())
            g_entered.wait(n);
    });
}

}  // namespace

extern "C" {
extern const stavora::lazy::Table stavora_probe_table;
void stavora_probe_bind(const stavora::lazy::Table* t) { bind_probe(t, LAZY_PROBE_LIBRARY); }
void stavora_absent_bind(const stavora::lazy::Table* t) {
    static std::once_flag once;
    stavora::lazy::bind(*t, once, "libstavora_no_such_library.so", nullptr);
}
void stavora_partial_bind(const stavora::lazy::Table* t) {
    static std::once_flag once;
    stavora::lazy::bind(*t, once, LAZY_PROBE_LIBRARY, nullptr);
}
}

namespace {

bool sums_pass() {
    return probe::sum_doubles(3, 0.5, 1.25, 2.0) == 3.75 && probe::sum_doubles(0) == 0;
}
bool four_passes() {
    const probe::Four f = probe::four(40);
    return f.a == 40 && f.b == 41 && f.c == 42 && f.d == 43;
}
bool throw_passes() {
    try {
        probe::throws(7);
    } catch (const std::runtime_error& e) {
        return std::string(e.what()) == "probe 7";
    }
    return false;
}
bool many_pass() {
    return probe::eight(1, 2, 3, 4, 5, 6, 7, 8) == 204 &&
           probe::ten(1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5) == 50;
}

// Every kind of call; each must hold as the first call of the process and as a later one.
const struct {
    const char* kind;
    std::function<bool()> call;
} kCalls[] = {
    {"ints", [] { return probe::add(40, 2) == 42; }},
    {"ints, doubles and a float", [] { return probe::mix(1, 2.5, 3, 0.25f) == 1280.25; }},
    {"more than six of each", many_pass},
    {"a struct returned by value", four_passes},
    {"variadic doubles", sums_pass},
    {"a throw through the call", throw_passes},
    {"an aligned stack", [] { return probe::stack_aligned(); }},
};

// The slot of the name `mangled` in the probe table.
void* slot_of(const std::string& mangled) {
    const char* name = stavora_probe_table.names;
    for (std::size_t i = 0; i < stavora_probe_table.count; ++i, name += std::strlen(name) + 1)
        if (mangled == name) return stavora_probe_table.slots[i];
    return nullptr;
}

// Two threads make their first calls together; the load waits until both are in the resolver.
bool two_first_calls_at_once() {
    g_hold_for_two = true;
    std::latch start(2);
    bool first = false, second = false;
    std::thread a([&] {
        start.arrive_and_wait();
        first = four_passes();
    });
    std::thread b([&] {
        start.arrive_and_wait();
        second = many_pass();
    });
    a.join();
    b.join();
    return first && second && g_loads == 1 && g_entered == 2;
}

}  // namespace

TEST(LazyStubs, EveryKindOfCallPassesAsTheFirstCallOfAProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing bound yet
    for (const auto& c : kCalls) {
        SCOPED_TRACE(c.kind);
        EXPECT_EXIT(std::_Exit(c.call() && g_loads == 1 ? 0 : 1), testing::ExitedWithCode(0), "");
    }
}

TEST(LazyStubs, TwoThreadsCallingFirstAtOnceLoadTheLibraryOnceAndBothGetTheirResults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(two_first_calls_at_once() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(LazyStubs, OnceBoundEveryStubJumpsStraightToTheLibrary) {
    for (const auto& c : kCalls) EXPECT_TRUE(c.call()) << c.kind;
    EXPECT_EQ(g_loads, 1);
    const int entered = g_entered;
    for (const auto& c : kCalls) EXPECT_TRUE(c.call()) << c.kind;
    EXPECT_EQ(g_entered, entered);  // no call reached the resolver again
    void* lib = dlopen(LAZY_PROBE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    for (const char* name : {"_ZN5probe3addEii", "_ZN5probe4fourEl", "_ZN5probe6throwsEi"})
        EXPECT_EQ(slot_of(name), dlsym(lib, name)) << name;
}

TEST(LazyStubs, AnAbsentLibraryOrSymbolEndsTheProcessWithOneLineNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(probe::absent(), testing::ExitedWithCode(127),
                "error while loading shared libraries: libstavora_no_such_library.so: cannot open");
    EXPECT_EXIT(probe::missing(), testing::ExitedWithCode(127),
                "symbol lookup error: .*lazy_probe.*: undefined symbol: _ZN5probe7missingEv");
}
