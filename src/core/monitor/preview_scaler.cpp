#include "core/monitor/preview_scaler.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace stavora {

namespace {

// Fixed point: weights have 14 fraction bits; source samples are held as value << 7, so the
// vertical pass (a rounded high multiply, (a * b + 2^14) >> 15) leaves value * 64 in 16 bits,
// room for Lanczos' overshoot; the horizontal pass sums into 32 bits at value * 2^20.
constexpr int kWeightBits = 14;
constexpr int kSampleShift = 7;
constexpr int kOutShift = 6 + kWeightBits;
constexpr int kVec = 16;   // int16 samples per vector
constexpr int kGroup = 8;  // outputs per horizontal step

int round_up(int x, int m) { return (x + m - 1) / m * m; }

// Rounds `n` weights to fixed point so that they sum to exactly one: flat colours stay exact.
void quantise(const float* w, int n, std::int16_t* out) {
    int sum = 0, big = 0;
    for (int k = 0; k < n; ++k) {
        out[k] = static_cast<std::int16_t>(std::lround(w[k] * (1 << kWeightBits)));
        sum += out[k];
        if (std::abs(w[k]) > std::abs(w[big])) big = k;
    }
    if (n > 0) out[big] = static_cast<std::int16_t>(out[big] + (1 << kWeightBits) - sum);
}

// Per-thread working memory, so one scaler can serve several threads without locking
// and without allocating on every frame.
struct Scratch {
    std::vector<std::int16_t> ring;  // the source rows in reach, converted, planar B,G,R
    std::vector<std::int16_t> vrow;  // one vertically filtered row, planar B,G,R
    std::vector<const std::int16_t*> rows;
};
thread_local Scratch t_scratch;

std::uint8_t clamp_byte(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Plain C++, the same integer arithmetic as the vector kernel and so the same bytes.
struct Portable {
    static void convert(const std::uint8_t* src, int n, std::int16_t* b, std::int16_t* g,
                        std::int16_t* r) {
        for (int i = 0; i < n; ++i) {
            b[i] = static_cast<std::int16_t>(src[3 * i] << kSampleShift);
            g[i] = static_cast<std::int16_t>(src[3 * i + 1] << kSampleShift);
            r[i] = static_cast<std::int16_t>(src[3 * i + 2] << kSampleShift);
        }
    }
    static void vertical(const std::int16_t* const* rows, int offset, const std::int16_t* w, int n,
                         int len, std::int16_t* out) {
        for (int x = 0; x < len; ++x) {
            std::int16_t acc = 0;
            for (int k = 0; k < n; ++k)
                acc = static_cast<std::int16_t>(
                    acc + ((std::int32_t(rows[k][offset + x]) * w[k] + (1 << 14)) >> 15));
            out[x] = acc;
        }
    }
    static void vertical2(const std::int16_t* const* rows, int offset, const std::int16_t* wa,
                          int na, const std::int16_t* wb, int nb, int d, int len,
                          std::int16_t* a_out, std::int16_t* b_out) {
        vertical(rows, offset, wa, na, len, a_out);
        vertical(rows + d, offset, wb, nb, len, b_out);
    }
    static void widen(const std::uint8_t* src, int n, std::int16_t* dst) {
        for (int i = 0; i < n; ++i) dst[i] = static_cast<std::int16_t>(src[i] << kSampleShift);
    }
    // One plane's filtered row in, `width` bytes out.
    static void horizontal_plane(const std::int16_t* v, const int* first, const std::int16_t* hw,
                                 int taps, const std::uint8_t* /*even*/, int width,
                                 std::uint8_t* out) {
        for (int o = 0; o < width; ++o) {
            const std::int16_t* x = v + first[o];
            const std::int16_t* w = hw + static_cast<std::size_t>(o) * taps;
            std::int32_t acc = 0;
            for (int m = 0; m < taps; ++m) acc += std::int32_t(x[m]) * w[m];
            out[o] = clamp_byte((acc + (1 << (kOutShift - 1))) >> kOutShift);
        }
    }
    // Planar B,G,R `plane` apart in, `width` interleaved R,G,B (or B,G,R,255) pixels out.
    template <bool Bgra>
    static void horizontal(const std::int16_t* v, int plane, const int* first,
                           const std::int16_t* hw, int taps, const std::uint8_t* /*even*/,
                           int width, std::uint8_t* out) {
        std::int32_t sums[3];
        for (int o = 0; o < width; ++o) {
            for (int c = 0; c < 3; ++c) {
                const std::int16_t* x = v + c * plane + first[o];
                const std::int16_t* w = hw + static_cast<std::size_t>(o) * taps;
                std::int32_t acc = 0;
                for (int m = 0; m < taps; ++m) acc += std::int32_t(x[m]) * w[m];
                sums[c] = (acc + (1 << (kOutShift - 1))) >> kOutShift;
            }
            if (Bgra) {
                out[4 * o] = clamp_byte(sums[0]);
                out[4 * o + 1] = clamp_byte(sums[1]);
                out[4 * o + 2] = clamp_byte(sums[2]);
                out[4 * o + 3] = 255;
            } else {
                out[3 * o] = clamp_byte(sums[2]);
                out[3 * o + 1] = clamp_byte(sums[1]);
                out[3 * o + 2] = clamp_byte(sums[0]);
            }
        }
    }
};

struct Avx2 {
    [[gnu::target("avx2"), gnu::always_inline]] static inline void widen(__m128i bytes,
                                                                         std::int16_t* d) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                            _mm256_slli_epi16(_mm256_cvtepu8_epi16(bytes), kSampleShift));
    }
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i load(const std::int16_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    [[gnu::target("avx2"), gnu::always_inline]] static inline void put(std::int16_t* p, __m256i v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }

    // Sixteen interleaved pixels into one vector per channel (three byte shuffles each).
    [[gnu::target("avx2")]] static void convert(const std::uint8_t* src, int n, std::int16_t* b,
                                                std::int16_t* g, std::int16_t* r) {
        const __m128i b0 =
            _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i b1 =
            _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
        const __m128i b2 =
            _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
        const __m128i g0 =
            _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i g1 =
            _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
        const __m128i g2 =
            _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
        const __m128i r0 =
            _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i r1 =
            _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
        const __m128i r2 =
            _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            const std::uint8_t* p = src + 3 * i;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
            widen(_mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(x, b0), _mm_shuffle_epi8(y, b1)),
                               _mm_shuffle_epi8(z, b2)),
                  b + i);
            widen(_mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(x, g0), _mm_shuffle_epi8(y, g1)),
                               _mm_shuffle_epi8(z, g2)),
                  g + i);
            widen(_mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(x, r0), _mm_shuffle_epi8(y, r1)),
                               _mm_shuffle_epi8(z, r2)),
                  r + i);
        }
        Portable::convert(src + 3 * i, n - i, b + i, g + i, r + i);
    }

    // `len` is a whole number of vectors.
    [[gnu::target("avx2")]] static void vertical(const std::int16_t* const* rows, int offset,
                                                 const std::int16_t* w, int n, int len,
                                                 std::int16_t* out) {
        int x = 0;
        for (; x + 4 * kVec <= len; x += 4 * kVec) {
            __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
            for (int k = 0; k < n; ++k) {
                const __m256i wk = _mm256_set1_epi16(w[k]);
                const std::int16_t* r = rows[k] + offset + x;
                a0 = _mm256_add_epi16(a0, _mm256_mulhrs_epi16(load(r), wk));
                a1 = _mm256_add_epi16(a1, _mm256_mulhrs_epi16(load(r + kVec), wk));
                a2 = _mm256_add_epi16(a2, _mm256_mulhrs_epi16(load(r + 2 * kVec), wk));
                a3 = _mm256_add_epi16(a3, _mm256_mulhrs_epi16(load(r + 3 * kVec), wk));
            }
            put(out + x, a0);
            put(out + x + kVec, a1);
            put(out + x + 2 * kVec, a2);
            put(out + x + 3 * kVec, a3);
        }
        for (; x < len; x += kVec) {
            __m256i a = _mm256_setzero_si256();
            for (int k = 0; k < n; ++k)
                a = _mm256_add_epi16(
                    a, _mm256_mulhrs_epi16(load(rows[k] + offset + x), _mm256_set1_epi16(w[k])));
            put(out + x, a);
        }
    }

    // V vectors of two output rows, A from rows [0, na), B from rows [d, d + nb) (d >= 0,
    // na <= d + nb): a row both reach is loaded once for the two.
    template <int V>
    [[gnu::target("avx2"), gnu::always_inline]] static inline void two_rows(
        const std::int16_t* const* rows, int at, const std::int16_t* wa, int na,
        const std::int16_t* wb, int nb, int d, std::int16_t* a_out, std::int16_t* b_out) {
        __m256i a[V], b[V];
        for (int j = 0; j < V; ++j) a[j] = b[j] = _mm256_setzero_si256();
        const int both = std::min(d, na);
        for (int k = 0; k < both; ++k) {
            const __m256i w = _mm256_set1_epi16(wa[k]);
            for (int j = 0; j < V; ++j)
                a[j] =
                    _mm256_add_epi16(a[j], _mm256_mulhrs_epi16(load(rows[k] + at + j * kVec), w));
        }
        for (int k = d; k < na; ++k) {
            const __m256i u = _mm256_set1_epi16(wa[k]), w = _mm256_set1_epi16(wb[k - d]);
            for (int j = 0; j < V; ++j) {
                const __m256i x = load(rows[k] + at + j * kVec);
                a[j] = _mm256_add_epi16(a[j], _mm256_mulhrs_epi16(x, u));
                b[j] = _mm256_add_epi16(b[j], _mm256_mulhrs_epi16(x, w));
            }
        }
        for (int k = std::max(d, na); k < d + nb; ++k) {
            const __m256i w = _mm256_set1_epi16(wb[k - d]);
            for (int j = 0; j < V; ++j)
                b[j] =
                    _mm256_add_epi16(b[j], _mm256_mulhrs_epi16(load(rows[k] + at + j * kVec), w));
        }
        for (int j = 0; j < V; ++j) {
            put(a_out + j * kVec, a[j]);
            put(b_out + j * kVec, b[j]);
        }
    }
    // Two output rows at once: the sums are those of vertical() for each (int16 sums wrap
    // alike in any order), with each shared source sample loaded once.
    [[gnu::target("avx2")]] static void vertical2(const std::int16_t* const* rows, int offset,
                                                  const std::int16_t* wa, int na,
                                                  const std::int16_t* wb, int nb, int d, int len,
                                                  std::int16_t* a_out, std::int16_t* b_out) {
        int x = 0;
        for (; x + 4 * kVec <= len; x += 4 * kVec)
            two_rows<4>(rows, offset + x, wa, na, wb, nb, d, a_out + x, b_out + x);
        for (; x < len; x += kVec)
            two_rows<1>(rows, offset + x, wa, na, wb, nb, d, a_out + x, b_out + x);
    }

    // One output's dot products over its padded tap run, per channel (NV vectors of taps, or
    // `taps` when NV is 0).
    template <int NV>
    [[gnu::target("avx2"), gnu::always_inline]] static inline void dot3(const std::int16_t* v,
                                                                        int plane,
                                                                        const std::int16_t* w,
                                                                        int taps, __m256i& b,
                                                                        __m256i& g, __m256i& r) {
        const int n = NV > 0 ? NV * kVec : taps;
        b = _mm256_madd_epi16(load(v), load(w));
        g = _mm256_madd_epi16(load(v + plane), load(w));
        r = _mm256_madd_epi16(load(v + 2 * plane), load(w));
        for (int m = kVec; m < n; m += kVec) {
            const __m256i wm = load(w + m);
            b = _mm256_add_epi32(b, _mm256_madd_epi16(load(v + m), wm));
            g = _mm256_add_epi32(g, _mm256_madd_epi16(load(v + plane + m), wm));
            r = _mm256_add_epi32(r, _mm256_madd_epi16(load(v + 2 * plane + m), wm));
        }
    }
    // Four outputs' sums, lanes 0-3 of each half: the halves add up to the four totals.
    template <int NV>
    [[gnu::target("avx2"), gnu::always_inline]] static inline void four(const std::int16_t* v,
                                                                        int plane, const int* first,
                                                                        const std::int16_t* w,
                                                                        int taps, __m256i q[3]) {
        __m256i a[4][3];
        for (int j = 0; j < 4; ++j)
            dot3<NV>(v + first[j], plane, w + static_cast<std::size_t>(j) * taps, taps, a[j][0],
                     a[j][1], a[j][2]);
        for (int c = 0; c < 3; ++c)
            q[c] = _mm256_hadd_epi32(_mm256_hadd_epi32(a[0][c], a[1][c]),
                                     _mm256_hadd_epi32(a[2][c], a[3][c]));
    }
    // Sums at value * 2^20 to bytes.
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i to_bytes(__m256i s) {
        s = _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(1 << (kOutShift - 1))),
                              kOutShift);
        return _mm256_min_epi32(_mm256_max_epi32(s, _mm256_setzero_si256()),
                                _mm256_set1_epi32(255));
    }
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i finish(__m256i lo,
                                                                             __m256i hi) {
        return to_bytes(_mm256_add_epi32(_mm256_permute2x128_si256(lo, hi, 0x20),
                                         _mm256_permute2x128_si256(lo, hi, 0x31)));
    }
    // Eight pixels, R | G << 8 | B << 16 (or B | G << 8 | R << 16 | 255 << 24).
    template <bool Bgra>
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i pixels(__m256i b, __m256i g,
                                                                             __m256i r) {
        if (Bgra)
            return _mm256_or_si256(
                _mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_set1_epi32(0xFF << 24)));
        return _mm256_or_si256(r,
                               _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(b, 16)));
    }

    template <int NV, bool Bgra>
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i eight(
        const std::int16_t* v, int plane, const int* first, const std::int16_t* w, int taps) {
        __m256i lo[3], hi[3];
        four<NV>(v, plane, first, w, taps, lo);
        four<NV>(v, plane, first + 4, w + 4 * static_cast<std::size_t>(taps), taps, hi);
        return pixels<Bgra>(finish(lo[0], hi[0]), finish(lo[1], hi[1]), finish(lo[2], hi[2]));
    }
    // Eight outputs two samples apart with the same weights (a halving's inner outputs): each
    // 32-bit lane of a load at first + t holds output j's samples t and t + 1, so one
    // multiply-add per pair of taps serves all eight, with no horizontal adds. The same
    // products and sums as eight(), so the same bytes.
    template <int NV, bool Bgra>
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i eight_even(
        const std::int16_t* v, int plane, int first, const std::int16_t* w, int taps) {
        constexpr int kPairs = NV * kVec / 2;
        const int pairs = NV > 0 ? kPairs : taps / 2;
        __m256i acc[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
        for (int t = 0; t < pairs; ++t) {
            std::int32_t pair;  // the weights of taps 2t and 2t + 1, as madd pairs them
            std::memcpy(&pair, w + 2 * t, sizeof pair);
            const __m256i wt = _mm256_set1_epi32(pair);
            for (int c = 0; c < 3; ++c)
                acc[c] = _mm256_add_epi32(
                    acc[c], _mm256_madd_epi16(load(v + c * plane + first + 2 * t), wt));
        }
        return pixels<Bgra>(to_bytes(acc[0]), to_bytes(acc[1]), to_bytes(acc[2]));
    }
    template <int NV, bool Bgra>
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i group(
        const std::int16_t* v, int plane, const int* first, const std::int16_t* hw, int taps,
        const std::uint8_t* even, int o) {
        const std::int16_t* w = hw + static_cast<std::size_t>(o) * taps;
        return even[o / kGroup] ? eight_even<NV, Bgra>(v, plane, first[o], w, taps)
                                : eight<NV, Bgra>(v, plane, first + o, w, taps);
    }

    template <int NV>
    [[gnu::target("avx2")]] static void horizontal_rgb(const std::int16_t* v, int plane,
                                                       const int* first, const std::int16_t* hw,
                                                       int taps, const std::uint8_t* even,
                                                       int width, std::uint8_t* out) {
        // Three bytes of each four kept per lane.
        const __m256i pack =
            _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                             6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        for (int o = 0; o < width; o += kGroup) {
            const __m256i px =
                _mm256_shuffle_epi8(group<NV, false>(v, plane, first, hw, taps, even, o), pack);
            std::uint8_t* d = out + 3 * o;
            if (o + kGroup + 2 <= width) {  // the next group overwrites the 4 spare bytes
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(px));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12),
                                 _mm256_extracti128_si256(px, 1));
            } else {
                alignas(32) std::uint8_t tmp[32];
                _mm256_store_si256(reinterpret_cast<__m256i*>(tmp), px);
                const int n = std::min(kGroup, width - o);
                for (int j = 0; j < n; ++j)
                    for (int c = 0; c < 3; ++c) d[3 * j + c] = tmp[(j / 4) * 16 + 3 * (j % 4) + c];
            }
        }
    }
    template <int NV>
    [[gnu::target("avx2")]] static void horizontal_bgra(const std::int16_t* v, int plane,
                                                        const int* first, const std::int16_t* hw,
                                                        int taps, const std::uint8_t* even,
                                                        int width, std::uint8_t* out) {
        for (int o = 0; o < width; o += kGroup) {
            const __m256i px = group<NV, true>(v, plane, first, hw, taps, even, o);
            std::uint8_t* d = out + 4 * o;
            if (o + kGroup <= width) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), px);
            } else {
                alignas(32) std::uint8_t tmp[32];
                _mm256_store_si256(reinterpret_cast<__m256i*>(tmp), px);
                std::memcpy(d, tmp, 4 * static_cast<std::size_t>(width - o));
            }
        }
    }
    [[gnu::target("avx2")]] static void widen(const std::uint8_t* src, int n, std::int16_t* dst) {
        int i = 0;
        for (; i + 16 <= n; i += 16)
            widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), dst + i);
        Portable::widen(src + i, n - i, dst + i);
    }
    template <int NV>
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i dot1(const std::int16_t* v,
                                                                           const std::int16_t* w,
                                                                           int taps) {
        const int n = NV > 0 ? NV * kVec : taps;
        __m256i a = _mm256_madd_epi16(load(v), load(w));
        for (int m = kVec; m < n; m += kVec)
            a = _mm256_add_epi32(a, _mm256_madd_epi16(load(v + m), load(w + m)));
        return a;
    }
    template <int NV>
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i four1(const std::int16_t* v,
                                                                            const int* first,
                                                                            const std::int16_t* w,
                                                                            int taps) {
        __m256i a[4];
        for (int j = 0; j < 4; ++j)
            a[j] = dot1<NV>(v + first[j], w + static_cast<std::size_t>(j) * taps, taps);
        return _mm256_hadd_epi32(_mm256_hadd_epi32(a[0], a[1]), _mm256_hadd_epi32(a[2], a[3]));
    }
    // Eight outputs of one plane as 32-bit values 0-255: as eight() and eight_even() per channel.
    template <int NV>
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i eight1(
        const std::int16_t* v, const int* first, const std::int16_t* hw, int taps,
        const std::uint8_t* even, int o) {
        const std::int16_t* w = hw + static_cast<std::size_t>(o) * taps;
        if (!even[o / kGroup])
            return finish(
                four1<NV>(v, first + o, w, taps),
                four1<NV>(v, first + o + 4, w + 4 * static_cast<std::size_t>(taps), taps));
        const int pairs = NV > 0 ? NV * kVec / 2 : taps / 2;
        __m256i acc = _mm256_setzero_si256();
        for (int t = 0; t < pairs; ++t) {
            std::int32_t pair;
            std::memcpy(&pair, w + 2 * t, sizeof pair);
            acc = _mm256_add_epi32(
                acc, _mm256_madd_epi16(load(v + first[o] + 2 * t), _mm256_set1_epi32(pair)));
        }
        return to_bytes(acc);
    }
    template <int NV>
    [[gnu::target("avx2")]] static void plane_row(const std::int16_t* v, const int* first,
                                                  const std::int16_t* hw, int taps,
                                                  const std::uint8_t* even, int width,
                                                  std::uint8_t* out) {
        const __m256i low_bytes =
            _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                             12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        for (int o = 0; o < width; o += kGroup) {
            const __m256i b =
                _mm256_shuffle_epi8(eight1<NV>(v, first, hw, taps, even, o), low_bytes);
            // The eight bytes joined in a register: stored apart and read back whole, they
            // would wait for the stores at every group.
            const __m128i px =
                _mm_unpacklo_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
            if (o + kGroup <= width) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), px);
            } else {
                alignas(16) std::uint8_t tmp[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(tmp), px);
                std::memcpy(out + o, tmp, static_cast<std::size_t>(width - o));
            }
        }
    }
    static void horizontal_plane(const std::int16_t* v, const int* first, const std::int16_t* hw,
                                 int taps, const std::uint8_t* even, int width, std::uint8_t* out) {
        switch (taps / kVec) {
            case 1:
                return plane_row<1>(v, first, hw, taps, even, width, out);
            case 2:
                return plane_row<2>(v, first, hw, taps, even, width, out);
            default:
                return plane_row<0>(v, first, hw, taps, even, width, out);
        }
    }
    template <bool Bgra>
    static void horizontal(const std::int16_t* v, int plane, const int* first,
                           const std::int16_t* hw, int taps, const std::uint8_t* even, int width,
                           std::uint8_t* out) {
        auto* one = Bgra ? horizontal_bgra<1> : horizontal_rgb<1>;
        auto* two = Bgra ? horizontal_bgra<2> : horizontal_rgb<2>;
        auto* any = Bgra ? horizontal_bgra<0> : horizontal_rgb<0>;
        switch (taps / kVec) {  // halving and quartering get fixed tap runs
            case 1:
                return one(v, plane, first, hw, taps, even, width, out);
            case 2:
                return two(v, plane, first, hw, taps, even, width, out);
            default:
                return any(v, plane, first, hw, taps, even, width, out);
        }
    }
};

std::atomic<bool> g_vector_kernel{true};

}  // namespace

double PreviewScaler::lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-12) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = M_PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

PreviewScaler::Axis PreviewScaler::make_axis(int in, int out) {
    Axis a;
    const double scale = static_cast<double>(in) / out;
    const double stretch = std::max(1.0, scale);  // widen the kernel only when shrinking
    const double support = 3.0 * stretch;
    a.taps = static_cast<int>(std::ceil(support)) * 2 + 1;
    a.first.resize(out);
    a.count.resize(out);
    a.weights.assign(static_cast<std::size_t>(out) * a.taps, 0.0f);
    std::vector<double> w(a.taps);
    for (int o = 0; o < out; ++o) {
        const double centre = (o + 0.5) * scale - 0.5;
        int lo = static_cast<int>(std::floor(centre - support)) + 1;
        int hi = static_cast<int>(std::ceil(centre + support)) - 1;
        lo = std::max(lo, 0);
        hi = std::min(hi, in - 1);
        const int n = std::min(hi - lo + 1, a.taps);
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            w[k] = lanczos3((lo + k - centre) / stretch);
            sum += w[k];
        }
        a.first[o] = lo;
        a.count[o] = n;
        for (int k = 0; k < n; ++k)
            a.weights[static_cast<std::size_t>(o) * a.taps + k] = static_cast<float>(w[k] / sum);
    }
    return a;
}

PreviewScaler::PreviewScaler(int out_width, int out_height, Format format)
    : out_w_(out_width), out_h_(out_height), format_(format) {
    if (out_width <= 0 || out_height <= 0) throw std::invalid_argument("empty preview size");
}

std::shared_ptr<const PreviewScaler::Plan> PreviewScaler::plan_for(int w, int h) const {
    std::lock_guard lock(mutex_);
    for (const auto& plan : plans_)
        if (plan->in_w == w && plan->in_h == h) return plan;
    auto p = std::make_shared<Plan>();
    p->in_w = w;
    p->in_h = h;
    p->h = make_axis(w, out_w_);
    p->v = make_axis(h, out_h_);
    p->v_weights.assign(p->v.weights.size(), 0);
    for (int o = 0; o < out_h_; ++o) {
        const std::size_t at = static_cast<std::size_t>(o) * p->v.taps;
        quantise(&p->v.weights[at], p->v.count[o], &p->v_weights[at]);
    }
    // Rows in reach of two neighbouring output rows (their first and end rows never fall).
    for (int o = 0; o < out_h_; ++o) {
        const int b = std::min(o + 1, out_h_ - 1);
        p->ring_rows = std::max(p->ring_rows, p->v.first[b] + p->v.count[b] - p->v.first[o]);
    }
    p->h_taps = round_up(*std::max_element(p->h.count.begin(), p->h.count.end()), kVec);
    const int padded_out = round_up(out_w_, kGroup);
    p->h_first.assign(padded_out, 0);
    p->h_weights.assign(static_cast<std::size_t>(padded_out) * p->h_taps, 0);
    for (int o = 0; o < out_w_; ++o) {
        p->h_first[o] = p->h.first[o];
        quantise(&p->h.weights[static_cast<std::size_t>(o) * p->h.taps], p->h.count[o],
                 &p->h_weights[static_cast<std::size_t>(o) * p->h_taps]);
    }
    p->h_even.assign(padded_out / kGroup, 0);
    for (int g = 0; g < out_w_ / kGroup; ++g) {
        const int o = g * kGroup;
        const std::int16_t* w = &p->h_weights[static_cast<std::size_t>(o) * p->h_taps];
        bool even = true;
        for (int j = 1; j < kGroup && even; ++j)
            even = p->h_first[o + j] == p->h_first[o] + 2 * j &&
                   std::equal(w, w + p->h_taps, w + static_cast<std::size_t>(j) * p->h_taps);
        p->h_even[g] = even;
    }
    // Room for a whole padded tap run starting at the last sample.
    p->plane = round_up(w, kVec) + p->h_taps;
    if (plans_.size() >= 4) plans_.erase(plans_.begin());
    plans_.push_back(p);
    return p;
}

cv::Mat PreviewScaler::scale(const cv::Mat& bgr) const {
    cv::Mat out(out_h_, out_w_, CV_8UC(channels()));
    scale_into(bgr, out.data, out.step);
    return out;
}

// Each source row is converted once (split into channel planes, widened to 16 bits) into a
// ring holding the rows that one output row reaches; the vertical pass then runs over those
// planes, and the horizontal pass turns the one filtered row into interleaved pixels.
struct ScalerKernel {
    using Plan = PreviewScaler::Plan;

    // The passes over `channels` planes of P samples a row: `fill(y, used, ring_row)` converts
    // source row y (its first `used` samples) into the ring, `emit(filtered_row, oy)` writes
    // output row oy from the vertically filtered planes.
    template <class K, class Fill, class Emit>
    static void passes(const Plan& p, int out_h, int out_w, int channels, Fill fill, Emit emit) {
        Scratch& s = t_scratch;
        const int P = p.plane, R = p.ring_rows;
        const std::size_t slot = static_cast<std::size_t>(channels) * P;
        // Only the source columns that the wanted outputs reach are converted and filtered.
        const int used = std::min(p.in_w, p.h.first[out_w - 1] + p.h.count[out_w - 1]);
        const int len = round_up(used, kVec);
        // Samples past `used` only meet zero weights; int16 holds no value that could harm.
        if (s.ring.size() < R * slot) s.ring.resize(R * slot);
        if (s.vrow.size() < 2 * slot) s.vrow.resize(2 * slot);
        if (s.rows.size() < static_cast<std::size_t>(R)) s.rows.resize(R);
        std::int16_t* const va = s.vrow.data();
        std::int16_t* const vb = va + slot;
        int next = 0;  // the first source row not yet converted
        // Output rows two at a time: the rows they share are read once.
        for (int oy = 0; oy < out_h; oy += 2) {
            const bool pair = oy + 1 < out_h;
            const int first = p.v.first[oy], na = p.v.count[oy];
            const int d = pair ? p.v.first[oy + 1] - first : 0, nb = pair ? p.v.count[oy + 1] : 0;
            const int end = first + std::max(na, d + nb);
            for (int y = std::max(next, first); y < end; ++y)
                fill(y, used, s.ring.data() + (y % R) * slot);
            next = std::max(next, end);
            for (int k = 0; k < end - first; ++k)
                s.rows[k] = s.ring.data() + ((first + k) % R) * slot;
            const std::int16_t* wa = &p.v_weights[static_cast<std::size_t>(oy) * p.v.taps];
            for (int c = 0; c < channels; ++c) {
                if (pair)
                    K::vertical2(s.rows.data(), c * P, wa, na, wa + p.v.taps, nb, d, len,
                                 va + c * P, vb + c * P);
                else
                    K::vertical(s.rows.data(), c * P, wa, na, len, va + c * P);
            }
            for (int j = 0; j < (pair ? 2 : 1); ++j) emit(j ? vb : va, oy + j);
        }
    }

    // One 8-bit plane into `out_w` x `out_h` bytes: the same passes on a single channel.
    // `done(oy)` follows each output row (`step` 0: every row into the same `out_w` bytes).
    template <class K, class Done>
    static void run_plane(const Plan& p, int out_h, int out_w, const cv::Mat& src,
                          std::uint8_t* out, std::size_t step, Done&& done) {
        passes<K>(
            p, out_h, out_w, 1,
            [&](int y, int used, std::int16_t* dst) {
                K::widen(src.ptr<std::uint8_t>(y), used, dst);
            },
            [&](const std::int16_t* row, int oy) {
                K::horizontal_plane(row, p.h_first.data(), p.h_weights.data(), p.h_taps,
                                    p.h_even.data(), out_w,
                                    out + static_cast<std::size_t>(oy) * step);
                done(oy);
            });
    }
    // A plane scaled into `out_w` x `out_h` bytes.
    static void into(const PreviewScaler& s, bool vec, const cv::Mat& plane, int out_h, int out_w,
                     std::uint8_t* out) {
        const auto plan = s.plan_for(plane.cols, plane.rows);
        const auto step = static_cast<std::size_t>(out_w);
        if (vec)
            run_plane<Avx2>(*plan, out_h, out_w, plane, out, step, [](int) {});
        else
            run_plane<Portable>(*plan, out_h, out_w, plane, out, step, [](int) {});
    }
    // A plane at the preview's size (its own rows when it has that size already), `row(oy,
    // bytes)` given each output row as soon as it is made.
    template <class Row>
    static void rows_of(const PreviewScaler& s, bool vec, const cv::Mat& plane, int out_h,
                        int out_w, Row&& row) {
        if (plane.cols == s.out_w_ && plane.rows == s.out_h_) {
            for (int oy = 0; oy < out_h; ++oy) row(oy, plane.ptr<std::uint8_t>(oy));
            return;
        }
        thread_local std::vector<std::uint8_t> line;
        line.resize(static_cast<std::size_t>(out_w));
        const auto plan = s.plan_for(plane.cols, plane.rows);
        const auto done = [&](int oy) { row(oy, line.data()); };
        if (vec)
            run_plane<Avx2>(*plan, out_h, out_w, plane, line.data(), 0, done);
        else
            run_plane<Portable>(*plan, out_h, out_w, plane, line.data(), 0, done);
    }

    template <class K, bool Bgra>
    static void run(const Plan& p, int out_h, int out_w, const cv::Mat& bgr, std::uint8_t* out,
                    std::size_t step) {
        const int P = p.plane;
        passes<K>(
            p, out_h, out_w, 3,
            [&](int y, int used, std::int16_t* dst) {
                K::convert(bgr.ptr<std::uint8_t>(y), used, dst, dst + P, dst + 2 * P);
            },
            [&](const std::int16_t* row, int oy) {
                K::template horizontal<Bgra>(row, P, p.h_first.data(), p.h_weights.data(), p.h_taps,
                                             p.h_even.data(), out_w,
                                             out + static_cast<std::size_t>(oy) * step);
            });
    }
};

namespace {

// BT.601 from Y, Cb, Cr to R, G, B in fixed point with 14 fraction bits.
struct Yuv {
    int y_offset, y_scale, r_cr, g_cb, g_cr, b_cb;
};
constexpr Yuv kFullRange{0, 16384, 22970, 5638, 11700, 29032};
constexpr Yuv kStudioRange{16, 19077, 26149, 6419, 13320, 33050};

// `n` pixels of the three planes to B,G,R,255 (or R,G,B) bytes.
template <bool Bgra>
void yuv_row(const Yuv& k, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
             int n, std::uint8_t* out) {
    for (int i = 0; i < n; ++i) {
        const int l = (y[i] - k.y_offset) * k.y_scale + (1 << 13);
        const int u = cb[i] - 128, v = cr[i] - 128;
        const std::uint8_t r = clamp_byte((l + k.r_cr * v) >> 14);
        const std::uint8_t g = clamp_byte((l - k.g_cb * u - k.g_cr * v) >> 14);
        const std::uint8_t b = clamp_byte((l + k.b_cb * u) >> 14);
        if (Bgra) {
            out[4 * i] = b, out[4 * i + 1] = g, out[4 * i + 2] = r, out[4 * i + 3] = 255;
        } else {
            out[3 * i] = r, out[3 * i + 1] = g, out[3 * i + 2] = b;
        }
    }
}

static_assert(kFullRange.b_cb % 2 == 0 && kStudioRange.b_cb % 2 == 0);

// Sixteen values of 8 bits, widened to 16 less `offset`.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i wide16(const std::uint8_t* p,
                                                                  int offset) {
    return _mm256_sub_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm256_set1_epi16(static_cast<short>(offset)));
}
// A multiply-add's pair of 16-bit weights, `a` for the low value and `b` for the high one.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i pair(int a, int b) {
    return _mm256_set1_epi32(
        static_cast<int>((static_cast<unsigned>(b) << 16) | (static_cast<unsigned>(a) & 0xFFFF)));
}
// One channel of sixteen pixels (their pairs in `lo` and `hi`) to sixteen 16-bit values in
// order: l plus the chroma's weighed pair, shifted down; the signed pack keeps every value
// that the byte pack then clamps as clamp_byte does.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i channel(__m256i l_lo, __m256i l_hi,
                                                                   __m256i c_lo, __m256i c_hi,
                                                                   __m256i w, int up) {
    const __m256i lo = _mm256_add_epi32(l_lo, _mm256_slli_epi32(_mm256_madd_epi16(c_lo, w), up));
    const __m256i hi = _mm256_add_epi32(l_hi, _mm256_slli_epi32(_mm256_madd_epi16(c_hi, w), up));
    return _mm256_packs_epi32(_mm256_srai_epi32(lo, 14), _mm256_srai_epi32(hi, 14));
}

// The pairs of 16-bit weights of one range.
struct YuvPairs {
    __m256i l, r, g, b;
};

// Sixteen pixels: every product of the 32-bit arithmetic above is one of a 16-bit
// multiply-add (l from the pair Y - offset and 1, the chroma from the pair Cb - 128 and
// Cr - 128; blue's weight, past 16 bits, halved and the product doubled), so the bytes are the
// same.
[[gnu::target("avx2"), gnu::always_inline]] inline void yuv16(const YuvPairs& w, int y_offset,
                                                              const std::uint8_t* y,
                                                              const std::uint8_t* cb,
                                                              const std::uint8_t* cr,
                                                              std::uint8_t* out) {
    const __m256i l16 = wide16(y, y_offset), u = wide16(cb, 128), v = wide16(cr, 128);
    // Lanes hold pixels 0-3 | 8-11 (lo) and 4-7 | 12-15 (hi): the packs put them in order.
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i l_lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(l16, one), w.l);
    const __m256i l_hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(l16, one), w.l);
    const __m256i c_lo = _mm256_unpacklo_epi16(u, v), c_hi = _mm256_unpackhi_epi16(u, v);
    const __m256i r = channel(l_lo, l_hi, c_lo, c_hi, w.r, 0);
    const __m256i g = channel(l_lo, l_hi, c_lo, c_hi, w.g, 0);
    const __m256i b = channel(l_lo, l_hi, c_lo, c_hi, w.b, 1);
    // Bytes per lane: B0-7 G0-7 | B8-15 G8-15, and R with 255 likewise.
    const __m256i bg = _mm256_packus_epi16(b, g);
    const __m256i ra = _mm256_packus_epi16(r, _mm256_set1_epi16(255));
    const __m256i bg_pairs = _mm256_unpacklo_epi8(bg, _mm256_srli_si256(bg, 8));
    const __m256i ra_pairs = _mm256_unpacklo_epi8(ra, _mm256_srli_si256(ra, 8));
    const __m256i px_lo = _mm256_unpacklo_epi16(bg_pairs, ra_pairs);  // 0-3 | 8-11
    const __m256i px_hi = _mm256_unpackhi_epi16(bg_pairs, ra_pairs);  // 4-7 | 12-15
    auto* d = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(d, _mm256_permute2x128_si256(px_lo, px_hi, 0x20));
    _mm256_storeu_si256(d + 1, _mm256_permute2x128_si256(px_lo, px_hi, 0x31));
}

[[gnu::target("avx2")]] void yuv_row_bgra_avx2(const Yuv& k, const std::uint8_t* y,
                                               const std::uint8_t* cb, const std::uint8_t* cr,
                                               int n, std::uint8_t* out) {
    const YuvPairs w{pair(k.y_scale, 1 << 13), pair(0, k.r_cr), pair(-k.g_cb, -k.g_cr),
                     pair(k.b_cb / 2, 0)};
    int i = 0;
    for (; i + 16 <= n; i += 16) yuv16(w, k.y_offset, y + i, cb + i, cr + i, out + 4 * i);
    if (i == n) return;
    if (n >= 16) {  // the last sixteen again, overlapping: the same bytes written twice
        i = n - 16;
        yuv16(w, k.y_offset, y + i, cb + i, cr + i, out + 4 * i);
    } else {
        yuv_row<true>(k, y + i, cb + i, cr + i, n - i, out + 4 * i);
    }
}

// Per-thread output planes of the scaled Cb and Cr.
thread_local std::vector<std::uint8_t> t_planes;

}  // namespace

void PreviewScaler::scale_part_into(const Frame& frame, std::uint8_t* out, std::size_t step,
                                    int width, int height) const {
    if (!frame.planar()) return scale_part_into(frame.bgr, out, step, width, height);
    if (width <= 0 || height <= 0 || width > out_w_ || height > out_h_)
        throw std::invalid_argument("part outside the preview");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const bool vec = avx2 && g_vector_kernel, bgra = format_ == Format::Bgra;
    // The chroma first, whole; then Y a row at a time, each row turned into colours as soon as
    // it is scaled, so the scaled Y is never stored.
    const std::size_t area = static_cast<std::size_t>(width) * height;
    if (t_planes.size() < 2 * area) t_planes.resize(2 * area);
    const std::uint8_t* chroma[2];
    std::size_t steps[2];
    for (int c = 0; c < 2; ++c) {
        const cv::Mat& plane = c == 0 ? frame.cb : frame.cr;
        std::uint8_t* dst = t_planes.data() + c * area;
        const bool own = plane.cols == out_w_ && plane.rows == out_h_;
        chroma[c] = own ? plane.ptr<std::uint8_t>(0) : dst;
        steps[c] = own ? plane.step : static_cast<std::size_t>(width);
        if (!own) ScalerKernel::into(*this, vec, plane, height, width, dst);
    }
    const Yuv& k = frame.full_range ? kFullRange : kStudioRange;
    ScalerKernel::rows_of(*this, vec, frame.y, height, width, [&](int y, const std::uint8_t* py) {
        const std::uint8_t *pb = chroma[0] + y * steps[0], *pr = chroma[1] + y * steps[1];
        std::uint8_t* row = out + static_cast<std::size_t>(y) * step;
        if (bgra && vec)
            yuv_row_bgra_avx2(k, py, pb, pr, width, row);
        else if (bgra)
            yuv_row<true>(k, py, pb, pr, width, row);
        else
            yuv_row<false>(k, py, pb, pr, width, row);
    });
}

void PreviewScaler::use_vector_kernel(bool on) { g_vector_kernel = on; }

void PreviewScaler::scale_into(const cv::Mat& bgr, std::uint8_t* out, std::size_t step) const {
    scale_part_into(bgr, out, step, out_w_, out_h_);
}

cv::Mat PreviewScaler::scale_part(const cv::Mat& bgr, int width, int height) const {
    if (width <= 0 || height <= 0 || width > out_w_ || height > out_h_)
        throw std::invalid_argument("part outside the preview");
    cv::Mat out(height, width, CV_8UC(channels()));
    scale_part_into(bgr, out.data, out.step, width, height);
    return out;
}

void PreviewScaler::scale_part_into(const cv::Mat& bgr, std::uint8_t* out, std::size_t step,
                                    int width, int height) const {
    if (bgr.empty() || bgr.type() != CV_8UC3) throw std::invalid_argument("expected a BGR frame");
    if (width <= 0 || height <= 0 || width > out_w_ || height > out_h_)
        throw std::invalid_argument("part outside the preview");
    const auto plan = plan_for(bgr.cols, bgr.rows);
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const bool vec = avx2 && g_vector_kernel, bgra = format_ == Format::Bgra;
    auto* kernel =
        vec ? (bgra ? ScalerKernel::run<Avx2, true> : ScalerKernel::run<Avx2, false>)
            : (bgra ? ScalerKernel::run<Portable, true> : ScalerKernel::run<Portable, false>);
    kernel(*plan, height, width, bgr, out, step);
}

}  // namespace stavora
