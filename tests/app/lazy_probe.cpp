/*
 * Small functions whose results reveal an argument or return value lost or swapped during a call.
 */
#include "lazy_probe.h"

#include <cstdarg>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace probe {

int add(int a, int b) { return a + b; }

// Different weights expose swapped arguments: mix(1, 2.5, 3, 0.25f) is 1000 + 250 + 30 + 0.25 =
// 1280.25.
double mix(int a, double b, long c, float d) { return a * 1000.0 + b * 100.0 + c * 10.0 + d; }

long eight(long a, long b, long c, long d, long e, long f, long g, long h) {
    // Weighted by position: 1 to 8 in order give 204.
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

double ten(double a, double b, double c, double d, double e, double f, double g, double h, double i,
           double j) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j;
}

Four four(long start) { return {start, start + 1, start + 2, start + 3}; }

// The caller must pass at least n doubles; with n of 0 nothing is read and the sum is 0.
double sum_doubles(int n, ...) {
    va_list args;
    va_start(args, n);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += va_arg(args, double);
    va_end(args);
    return sum;
}

void throws(int code) { throw std::runtime_error("probe " + std::to_string(code)); }

// Built with frame pointers: the frame address is a multiple of 16 when the caller called
// with its stack aligned.
bool stack_aligned() {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) % 16 == 0;
}

}  // namespace probe
