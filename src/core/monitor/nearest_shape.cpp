#include "core/monitor/nearest_shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/monitor/classifier.h"

// The vectors below pass only between helpers inlined into one function: no call crosses the
// ABI that this warning is about.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace stavora {
namespace {

constexpr int W = kShapeWidth, H = kShapeHeight;
constexpr int HalfW = W / 2, HalfH = H / 2;  // pyrDown's size of an even picture
static_assert(W % 2 == 0 && H % 2 == 0);

// Eight floats, and eight ints, as one vector of the compiler's: one AVX register, or two SSE
// ones on a machine without AVX2 (the same arithmetic either way, so the same bits).
using F8 = float __attribute__((vector_size(32)));
using I8 = std::int32_t __attribute__((vector_size(32)));

// ln(1 + max(x, 0)) of eight values: Cephes' single-precision logarithm, a few units in the
// last place from the exact value.
[[gnu::always_inline]] inline F8 log_one_plus(F8 x) {
    const F8 zero = {};
    const F8 v = 1.0f + (x > zero ? x : zero);  // at least one: a positive exponent
    I8 bits;
    std::memcpy(&bits, &v, sizeof bits);
    I8 e = (bits >> 23) - 126;
    bits = (bits & 0x007fffff) | 0x3f000000;  // the mantissa in [0.5, 1)
    F8 m;
    std::memcpy(&m, &bits, sizeof m);
    const I8 low = m < 0.707106781186547524f;  // -1 where it goes into [sqrt(0.5), sqrt(2)) as 2m
    e += low;
    m = (low ? m + m : m) - 1.0f;
    const F8 z = m * m;
    F8 y = 7.0376836292e-2f * m - 1.1514610310e-1f;
    y = y * m + 1.1676998740e-1f;
    y = y * m - 1.2420140846e-1f;
    y = y * m + 1.4249322787e-1f;
    y = y * m - 1.6668057665e-1f;
    y = y * m + 2.0000714765e-1f;
    y = y * m - 2.4999993993e-1f;
    y = y * m + 3.3333331174e-1f;
    const F8 fe = __builtin_convertvector(e, F8);
    y = y * m * z - 2.12194440e-4f * fe - 0.5f * z;
    return (m + y) + 0.693359375f * fe;
}

// Index `i` of `n` with the border reflected without its edge sample (OpenCV's default).
constexpr int reflect(int i, int n) { return i < 0 ? -i : i >= n ? 2 * n - 2 - i : i; }

// A normalised Gaussian of 2R + 1 taps, in float as OpenCV gives it.
template <int R>
std::array<float, 2 * R + 1> gaussian(double sigma) {
    std::array<double, 2 * R + 1> d{};
    double sum = 0.0;
    for (int i = 0; i <= 2 * R; ++i)
        sum += d[i] = std::exp(-0.5 * (i - R) * (i - R) / (sigma * sigma));
    std::array<float, 2 * R + 1> k{};
    for (int i = 0; i <= 2 * R; ++i) k[i] = static_cast<float>(d[i] / sum);
    return k;
}

const auto kLight = gaussian<5>(5.0 / 2);  // at half the size: to two sigmas
const auto kDetail = gaussian<2>(1.0);

[[gnu::always_inline]] inline F8 load(const float* p) {
    F8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store(float* p, F8 v) { std::memcpy(p, &v, sizeof v); }

// out = sum over t of k[t] * in[t], `n` (a multiple of eight) floats, in the order of t.
template <std::size_t Taps>
[[gnu::always_inline]] inline void weigh(const float* const* in, const std::array<float, Taps>& k,
                                         int n, float* out) {
    for (int x = 0; x < n; x += 8) {
        F8 acc = k[0] * load(in[0] + x);
        for (std::size_t t = 1; t < Taps; ++t) acc += k[t] * load(in[t] + x);
        store(out + x, acc);
    }
}

// Separable blur of a Wd x Ht picture by `k` along both axes, borders reflected.
template <int R, int Wd, int Ht>
[[gnu::always_inline]] inline void blur(const float* src, const std::array<float, 2 * R + 1>& k,
                                        float* dst) {
    static_assert(R < Wd && R < Ht && Wd % 8 == 0);
    float rows[Wd * Ht];
    float pad[Wd + 2 * R];
    const float* in[2 * R + 1];
    for (int t = 0; t <= 2 * R; ++t) in[t] = pad + t;
    for (int y = 0; y < Ht; ++y) {
        const float* s = src + y * Wd;
        for (int i = 1; i <= R; ++i) pad[R - i] = s[i], pad[R + Wd - 1 + i] = s[Wd - 1 - i];
        std::copy(s, s + Wd, pad + R);
        weigh(in, k, Wd, rows + y * Wd);
    }
    for (int y = 0; y < Ht; ++y) {
        for (int t = 0; t <= 2 * R; ++t) in[t] = rows + reflect(y + t - R, Ht) * Wd;
        weigh(in, k, Wd, dst + y * Wd);
    }
}

// Half the size by the 5-tap binomial, as pyrDown takes it.
[[gnu::always_inline]] inline void pyr_down(const float* src, float* dst) {
    float rows[HalfW * H];
    for (int y = 0; y < H; ++y) {
        const float* s = src + y * W;
        float* out = rows + y * HalfW;
        for (int x = 0; x < HalfW; ++x) {
            const int c = 2 * x;
            out[x] = s[c] * 6.0f + (s[reflect(c - 1, W)] + s[c + 1]) * 4.0f + s[reflect(c - 2, W)] +
                     s[reflect(c + 2, W)];
        }
    }
    for (int y = 0; y < HalfH; ++y) {
        const int c = 2 * y;
        const float* r0 = rows + reflect(c - 2, H) * HalfW;
        const float* r1 = rows + reflect(c - 1, H) * HalfW;
        const float* r2 = rows + c * HalfW;
        const float* r3 = rows + (c + 1) * HalfW;
        const float* r4 = rows + reflect(c + 2, H) * HalfW;
        float* out = dst + y * HalfW;
        for (int x = 0; x < HalfW; ++x)
            out[x] = (r0[x] + r4[x] + (r1[x] + r3[x]) * 4.0f + r2[x] * 6.0f) * (1.0f / 256.0f);
    }
}

// Twice the size, linear between the centres of the half-size samples (edges held), as a
// linear resize takes it: output 2i + 1 is 3/4 of sample i and 1/4 of i + 1.
template <int N>
[[gnu::always_inline]] inline void twice(const float* s, int stride, float* d, int dstride) {
    d[0] = s[0];
    for (int i = 0; i + 1 < N; ++i) {
        const float a = s[i * stride], b = s[(i + 1) * stride];
        d[(2 * i + 1) * dstride] = a * 0.75f + b * 0.25f;
        d[(2 * i + 2) * dstride] = a * 0.25f + b * 0.75f;
    }
    d[(2 * N - 1) * dstride] = s[(N - 1) * stride];
}

// `shape` less its light: the half-size picture blurred wide, brought back to full size.
[[gnu::always_inline]] inline void subtract_light(float* shape) {
    float half[HalfW * HalfH], light[HalfW * HalfH], wide[W * HalfH];
    pyr_down(shape, half);
    blur<5, HalfW, HalfH>(half, kLight, light);
    for (int y = 0; y < HalfH; ++y) twice<HalfW>(light + y * HalfW, 1, wide + y * W, 1);
    float full[W * H];
    for (int x = 0; x < W; ++x) twice<HalfH>(wide + x, W, full + x, W);
    for (int i = 0; i < W * H; ++i) shape[i] -= full[i];
}

// The sum of `a` (or of a times b, with `products`) in double, in eight lanes so that it is
// vectorised.
[[gnu::always_inline]] inline double total(const float* a, const float* b, bool products = false) {
    static_assert(W * H % 8 == 0);
    double lane[8] = {};
    for (int i = 0; i < W * H; i += 8)
        for (int j = 0; j < 8; ++j)
            lane[j] += products ? static_cast<double>(a[i + j]) * b[i + j] : a[i + j];
    return ((lane[0] + lane[4]) + (lane[1] + lane[5])) +
           ((lane[2] + lane[6]) + (lane[3] + lane[7]));
}

[[gnu::always_inline]] inline void flatten(float* shape) {
    static_assert(W * H % 8 == 0);
    for (int i = 0; i < W * H; i += 8) {
        F8 v;
        std::memcpy(&v, shape + i, sizeof v);
        v = log_one_plus(v);
        std::memcpy(shape + i, &v, sizeof v);
    }
    // The light is smooth: blurred at half the size, which costs a quarter.
    subtract_light(shape);
    float detail[W * H];
    blur<2, W, H>(shape, kDetail, detail);
    const float mean = static_cast<float>(total(detail, detail) / (W * H));
    for (int i = 0; i < W * H; ++i) shape[i] = detail[i] - mean;
    const double sq = total(shape, shape, true);
    // Below this, what is left is rounding: a flat picture has no detail at all.
    constexpr double kNoDetail = 0.05;
    const double norm = std::sqrt(sq);
    if (norm <= kNoDetail) {
        std::fill(shape, shape + W * H, 0.0f);
        return;
    }
    const float scale = static_cast<float>(1.0 / norm);
    for (int i = 0; i < W * H; ++i) shape[i] *= scale;
}

// Everything above is inlined into each of the two: AVX2's registers where there are.
[[gnu::target("avx2")]] void flatten_avx2(float* shape) { flatten(shape); }
void flatten_plain(float* shape) { flatten(shape); }

}  // namespace

void flatten_shape(float* shape, bool vector) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (vector && avx2 ? flatten_avx2 : flatten_plain)(shape);
}

}  // namespace stavora
