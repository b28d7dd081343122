#pragma once
// The functions of the library the lazy stubs' test binds at its first call.
namespace probe {

struct Four {
    long a, b, c, d;  // returned through memory the caller hands over
};

int add(int a, int b);
double mix(int a, double b, long c, float d);
// Two of each kind go on the stack.
long eight(long a, long b, long c, long d, long e, long f, long g, long h);
double ten(double a, double b, double c, double d, double e, double f, double g, double h, double i,
           double j);
Four four(long start);
// %al tells how many vector registers hold arguments.
double sum_doubles(int n, ...);
void throws(int code);
// Whether the caller's stack was aligned as the ABI asks.
bool stack_aligned();

// Bound from tables whose library is absent, or lacks them.
int absent();
int missing();

}  // namespace probe
