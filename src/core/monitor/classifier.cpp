#include "core/monitor/classifier.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <opencv2/imgproc.hpp>
#include <typeinfo>

#include "core/monitor/nearest_shape.h"

namespace stavora {
namespace {

using Wide = __int128;  // N * sum(x*y) overflows 64 bits beyond 4K frames

// Grey in fixed point with 15 fraction bits, rounded: the weights and rounding of OpenCV's
// BGR2GRAY, so a frame converted here has the same bytes as one converted there (the tests
// hold the two to that for every colour).
constexpr int kGreyBits = 15;
constexpr int kBlue = 3735, kGreen = 19235, kRed = 9798;
static_assert(kBlue + kGreen + kRed == 1 << kGreyBits);

// The kernels take at most this many pixels at a time: their 32-bit lanes each add up an
// eighth of them, squares of up to 255^2 included, without overflow.
constexpr int kBlock = 1 << 16;

struct Sums {
    long long sum = 0, sum_sq = 0;
};

// The pixels of a row past its last whole vector: the vector kernel's arithmetic in plain C++.
struct Tail {
    // `n` pixels of `cn` channels (BGR or BGRA; 1: already grey, not written) to grey.
    static void grey(const std::uint8_t* src, int cn, int n, std::uint8_t* dst, Sums& s) {
        long long sum = 0, sq = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* p = src + cn * i;
            const int y =
                cn == 1 ? p[0]
                        : (p[0] * kBlue + p[1] * kGreen + p[2] * kRed + (1 << (kGreyBits - 1))) >>
                              kGreyBits;
            if (cn != 1) dst[i] = static_cast<std::uint8_t>(y);
            sum += y;
            sq += y * y;
        }
        s.sum += sum;
        s.sum_sq += sq;
    }
    static long long dot(const std::uint8_t* a, const std::uint8_t* b, int n) {
        long long d = 0;
        for (int i = 0; i < n; ++i) d += a[i] * b[i];
        return d;
    }
};

struct Avx2 {
    using V = __m256i;
    [[gnu::target("avx2"), gnu::always_inline]] static inline V load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
    }
    // Sixteen bytes at `lo` into the low half, sixteen at `hi` into the high one.
    [[gnu::target("avx2"), gnu::always_inline]] static inline V load2(const std::uint8_t* lo,
                                                                      const std::uint8_t* hi) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
    }
    [[gnu::target("avx2"), gnu::always_inline]] static inline long long total(V v32) {
        const V lo = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(v32));
        const V hi = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v32, 1));
        alignas(32) long long t[4];
        _mm256_store_si256(reinterpret_cast<V*>(t), _mm256_add_epi64(lo, hi));
        return t[0] + t[1] + t[2] + t[3];
    }
    // Grey of four pixels at `lo` and four at `hi` (CN bytes each), as 32-bit values: each
    // pixel's bytes are spread into the pairs (b, g) and (r, 1), which one multiply-add each
    // weighs against (kBlue, kGreen) and (kRed, rounding).
    template <int CN>
    [[gnu::target("avx2"), gnu::always_inline]] static inline V grey8(const std::uint8_t* lo,
                                                                      const std::uint8_t* hi) {
        const V x = load2(lo, hi);
        const auto at = [](int k, int c) -> char { return static_cast<char>(k * CN + c); };
        const V bg = _mm256_setr_epi8(at(0, 0), -1, at(0, 1), -1, at(1, 0), -1, at(1, 1), -1,
                                      at(2, 0), -1, at(2, 1), -1, at(3, 0), -1, at(3, 1), -1,
                                      at(0, 0), -1, at(0, 1), -1, at(1, 0), -1, at(1, 1), -1,
                                      at(2, 0), -1, at(2, 1), -1, at(3, 0), -1, at(3, 1), -1);
        const V r = _mm256_setr_epi8(at(0, 2), -1, -1, -1, at(1, 2), -1, -1, -1, at(2, 2), -1, -1,
                                     -1, at(3, 2), -1, -1, -1, at(0, 2), -1, -1, -1, at(1, 2), -1,
                                     -1, -1, at(2, 2), -1, -1, -1, at(3, 2), -1, -1, -1);
        const V r1 = _mm256_or_si256(_mm256_shuffle_epi8(x, r), _mm256_set1_epi32(1 << 16));
        const V y = _mm256_add_epi32(
            _mm256_madd_epi16(_mm256_shuffle_epi8(x, bg), _mm256_set1_epi32(kBlue | kGreen << 16)),
            _mm256_madd_epi16(r1, _mm256_set1_epi32(kRed | (1 << (kGreyBits - 1)) << 16)));
        return _mm256_srli_epi32(y, kGreyBits);
    }
    // Sums of sixteen 16-bit values and of their squares, into 32-bit lanes.
    [[gnu::target("avx2"), gnu::always_inline]] static inline void add_sums(V y, V& sum, V& sq) {
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(y, _mm256_set1_epi16(1)));
        sq = _mm256_add_epi32(sq, _mm256_madd_epi16(y, y));
    }
    template <int CN>
    [[gnu::target("avx2")]] static int grey_n(const std::uint8_t* src, int n, std::uint8_t* dst,
                                              V& sum, V& sq) {
        int i = 0;
        // A BGR group's last load reads three bytes past its sixteen pixels.
        for (; i + 16 + (CN == 3) <= n; i += 16) {
            const std::uint8_t* p = src + CN * i;
            // Pixels 0-3 | 8-11 and 4-7 | 12-15: packing them keeps their order.
            const V w =
                _mm256_packus_epi32(grey8<CN>(p, p + 8 * CN), grey8<CN>(p + 4 * CN, p + 12 * CN));
            add_sums(w, sum, sq);
            const __m128i bytes =
                _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), bytes);
        }
        return i;
    }
    [[gnu::target("avx2")]] static void grey(const std::uint8_t* src, int cn, int n,
                                             std::uint8_t* dst, Sums& s) {
        V sum = _mm256_setzero_si256(), sq = sum;
        int i = 0;
        if (cn == 3) i = grey_n<3>(src, n, dst, sum, sq);
        if (cn == 4) i = grey_n<4>(src, n, dst, sum, sq);
        if (cn == 1)
            for (; i + 16 <= n; i += 16)
                add_sums(_mm256_cvtepu8_epi16(
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i))),
                         sum, sq);
        s.sum += total(sum), s.sum_sq += total(sq);
        Tail::grey(src + cn * i, cn, n - i, dst + i, s);
    }
    // Even and odd bytes as 16-bit values multiply-add without any shuffle.
    [[gnu::target("avx2")]] static long long dot(const std::uint8_t* a, const std::uint8_t* b,
                                                 int n) {
        const V low = _mm256_set1_epi16(0x00FF);
        V even = _mm256_setzero_si256(), odd = even;
        int i = 0;
        for (; i + 32 <= n; i += 32) {
            const V x = load(a + i), y = load(b + i);
            even = _mm256_add_epi32(
                even, _mm256_madd_epi16(_mm256_and_si256(x, low), _mm256_and_si256(y, low)));
            odd = _mm256_add_epi32(
                odd, _mm256_madd_epi16(_mm256_srli_epi16(x, 8), _mm256_srli_epi16(y, 8)));
        }
        return total(even) + total(odd) + Tail::dot(a + i, b + i, n - i);
    }
};

// The sums of each run of eight bytes down `rows` rows `step` apart (n a multiple of 32):
// each column of runs is added up in the vector, one load a row. Into `sums`, or, for blocks
// eight wide, as means straight into `means` (`share` of each sum: the same floats as
// converting and multiplying one by one, without reading the sums back from memory).
template <bool Means>
[[gnu::target("avx2")]] void eights_down(const std::uint8_t* p, std::size_t step, int rows, int n,
                                         std::int32_t* sums, float* means, float share) {
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < n; i += 32) {
        __m256i s = zero;
        for (int r = 0; r < rows; ++r)
            s = _mm256_add_epi64(s, _mm256_sad_epu8(Avx2::load(p + r * step + i), zero));
        // Four sums of at most 8 * 255 * rows: 32 bits hold them.
        const __m256i lo = _mm256_shuffle_epi32(s, _MM_SHUFFLE(3, 3, 2, 0));
        const __m128i four =
            _mm_unpacklo_epi64(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
        if (Means)
            _mm_storeu_ps(means + i / 8, _mm_mul_ps(_mm_cvtepi32_ps(four), _mm_set1_ps(share)));
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i / 8), four);
    }
}

// Grey weights to 1/144 as signed bytes, so that two neighbouring bytes' products fit 16 bits:
// for the nearest method's block means the grey need not be OpenCV's to the last bit.
constexpr int kEighthBlue = 16, kEighthGreen = 85, kEighthRed = 43;
constexpr int kEighthWeights = kEighthBlue + kEighthGreen + kEighthRed;
static_assert(kEighthWeights == 144 && kEighthGreen + kEighthRed <= 128);

// The weights of 32 bytes from one whose channel is `phase` (0 blue, 1 green, 2 red) on.
struct WeightPhases {
    alignas(32) std::int8_t w[3][32];
};
constexpr WeightPhases weight_phases() {
    WeightPhases p{};
    const std::int8_t by_channel[3] = {kEighthBlue, kEighthGreen, kEighthRed};
    for (int phase = 0; phase < 3; ++phase)
        for (int j = 0; j < 32; ++j) p.w[phase][j] = by_channel[(phase + j) % 3];
    return p;
}
constexpr WeightPhases kPhases = weight_phases();

// Vector `v` of a row weighed and added up in fours into its eight sums in `acc`.
[[gnu::target("avx2"), gnu::always_inline]] inline void add_weighted(const std::uint8_t* row, int v,
                                                                     __m256i weights,
                                                                     std::int32_t* acc) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * v));
    __m256i* sum = reinterpret_cast<__m256i*>(acc + 8 * v);
    const __m256i fours =
        _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), _mm256_set1_epi16(1));
    _mm256_storeu_si256(sum, _mm256_add_epi32(_mm256_loadu_si256(sum), fours));
}

// One BGR row of `vectors` times 32 bytes (a multiple of three), every byte weighed by its
// channel's weight and added up in fours into `acc` (eight sums per vector). Products of
// neighbouring bytes are paired, which never pairs across two runs of four pixels (12 bytes).
[[gnu::target("avx2")]] void add_weighted_row(const std::uint8_t* row, int vectors,
                                              std::int32_t* acc) {
    // Vector v starts at byte 32 v, whose channel is (32 v) mod 3: 0, 2, 1, 0, 2, 1, ...
    const __m256i w0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPhases.w[0]));
    const __m256i w2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPhases.w[2]));
    const __m256i w1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPhases.w[1]));
    for (int v = 0; v < vectors; v += 3) {
        add_weighted(row, v, w0, acc);
        add_weighted(row, v + 1, w2, acc);
        add_weighted(row, v + 2, w1, acc);
    }
}

std::atomic<bool> g_vector_kernel{true};
bool vector_kernel() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && g_vector_kernel;
}

// `m` as rows of bytes: one row when it is continuous.
template <class F>
void for_rows(const cv::Mat& m, F&& f) {
    const int rows = m.isContinuous() ? 1 : m.rows;
    const int len = static_cast<int>(m.isContinuous() ? m.total() : m.cols);
    for (int y = 0; y < rows; ++y) f(y, len);
}

// Grey (continuous, in `grey`'s memory when it fits) and its sums, in one sweep over the
// frame; false for anything that is not 8-bit 1, 3 or 4 channels. A grey frame that is
// continuous is used as it is.
bool to_grey(const cv::Mat& in, cv::Mat& grey, Sums& s) {
    if (in.empty() || in.depth() != CV_8U) return false;
    const int cn = in.channels();
    if (cn != 1 && cn != 3 && cn != 4) return false;
    if (cn == 1)
        grey = in.isContinuous() ? in : in.clone();
    else
        grey.create(in.size(), CV_8UC1);
    s = {};
    if (!vector_kernel()) {  // OpenCV's functions give the same bytes and sums
        if (cn != 1) cv::cvtColor(in, grey, cn == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
        s.sum = static_cast<long long>(cv::sum(grey)[0]);
        s.sum_sq = static_cast<long long>(grey.dot(grey));  // exact: integer products
        return true;
    }
    const cv::Mat& src = cn == 1 ? grey : in;
    for_rows(src, [&](int y, int len) {
        const std::uint8_t* p = src.ptr<std::uint8_t>(y);
        std::uint8_t* d = grey.ptr<std::uint8_t>(0) + static_cast<std::size_t>(y) * in.cols;
        for (int done = 0; done < len; done += kBlock) {  // int counts within a block
            const int n = std::min(kBlock, len - done);
            Avx2::grey(p + cn * done, cn, n, d + done, s);
        }
    });
    return true;
}

// Both continuous, of one size.
long long dot(const cv::Mat& a, const cv::Mat& b) {
    if (!vector_kernel()) return static_cast<long long>(a.dot(b));
    const std::size_t n = a.total();
    long long d = 0;
    for (std::size_t done = 0; done < n; done += kBlock) {
        const int len = static_cast<int>(std::min<std::size_t>(kBlock, n - done));
        d += Avx2::dot(a.data + done, b.data + done, len);
    }
    return d;
}

Wide centred_sq(long long n, long long sum, long long sum_sq) {
    return Wide(n) * sum_sq - Wide(sum) * sum;
}

// The live frame, prepared once per tick: grey and its sums from one sweep.
struct Live {
    cv::Mat grey;
    Sums sums;
};

// Pearson correlation of two equal-sized grey pictures from integer sums.
double correlation_from_sums(const Live& live, const Reference& ref) {
    const long long n = ref.pixels;
    const Wide vx = centred_sq(n, live.sums.sum, live.sums.sum_sq);
    const Wide vy = centred_sq(n, ref.sum, ref.sum_sq);
    if (vx == 0 || vy == 0) return 0.0;
    const Wide num = Wide(n) * dot(live.grey, ref.grey) - Wide(live.sums.sum) * ref.sum;
    const double r =
        static_cast<double>(num) / std::sqrt(static_cast<double>(vx) * static_cast<double>(vy));
    return std::clamp(r, -1.0, 1.0);
}

double template_score(const Live& live, const Reference& ref) {
    // cv::matchTemplate calls a flat template a perfect match everywhere; no evidence here.
    if (ref.is_flat()) return 0.0;
    cv::Mat map;
    cv::matchTemplate(live.grey, ref.grey, map, cv::TM_CCOEFF_NORMED);
    double best = 0.0;
    cv::minMaxLoc(map, nullptr, &best);
    return best;
}

// The mean of each block when the grey divides into kShapeWidth x kShapeHeight blocks (eight
// by eight for 640x480, summed by the vector kernel when a block is a multiple of eight wide),
// else OpenCV's area resize.
void shrink(const cv::Mat& grey, cv::Mat& shape) {
    const int fx = grey.cols / kShapeWidth, fy = grey.rows / kShapeHeight;
    if (fx == 0 || fy == 0 || grey.cols % kShapeWidth || grey.rows % kShapeHeight) {
        cv::Mat small;
        cv::resize(grey, small, {kShapeWidth, kShapeHeight}, 0, 0, cv::INTER_AREA);
        small.convertTo(shape, CV_32F);
        return;
    }
    shape.create(kShapeHeight, kShapeWidth, CV_32F);
    if (fx % 8 == 0 && grey.cols % 32 == 0 && vector_kernel()) {
        thread_local std::vector<std::int32_t> runs;
        runs.resize(static_cast<std::size_t>(grey.cols / 8));
        const float share = 1.0f / static_cast<float>(fx * fy);
        for (int by = 0; by < kShapeHeight; ++by) {
            const std::uint8_t* p = grey.ptr<std::uint8_t>(by * fy);
            float* out = shape.ptr<float>(by);
            if (fx == 8) {
                eights_down<true>(p, grey.step, fy, grey.cols, nullptr, out, share);
                continue;
            }
            eights_down<false>(p, grey.step, fy, grey.cols, runs.data(), nullptr, share);
            for (int x = 0; x < kShapeWidth; ++x) {
                std::int32_t total = 0;
                for (int k = 0; k < fx / 8; ++k) total += runs[x * (fx / 8) + k];
                out[x] = static_cast<float>(total) * share;
            }
        }
        return;
    }
    shape.setTo(0.0f);
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* p = grey.ptr<std::uint8_t>(y);
        float* out = shape.ptr<float>(y / fy);
        for (int x = 0; x < kShapeWidth; ++x) {
            int sum = 0;
            for (int k = 0; k < fx; ++k) sum += p[x * fx + k];
            out[x] += static_cast<float>(sum);
        }
    }
    shape *= 1.0 / (fx * fy);
}

// The nearest method's shrunk grey straight from a BGR frame whose blocks are a multiple of
// four pixels wide (640x480, 1280x720, 1920x1080), with the vector kernel: the means of its
// blocks, weighed as the grey is, without a grey picture.
bool shrink_bgr(const cv::Mat& bgr, cv::Mat& shape) {
    const int fx = bgr.cols / kShapeWidth, fy = bgr.rows / kShapeHeight;
    if (!vector_kernel() || bgr.type() != CV_8UC3 || fx == 0 || fy == 0 || fx % 4 != 0 ||
        bgr.cols % kShapeWidth != 0 || bgr.rows % kShapeHeight != 0 || bgr.cols % 32 != 0)
        return false;
    const int vectors = 3 * bgr.cols / 32, per_block = 3 * fx / 4;  // sums of four bytes
    thread_local std::vector<std::int32_t> sums;
    shape.create(kShapeHeight, kShapeWidth, CV_32F);
    const float share = 1.0f / static_cast<float>(kEighthWeights * fx * fy);
    for (int by = 0; by < kShapeHeight; ++by) {
        sums.assign(static_cast<std::size_t>(8 * vectors), 0);
        for (int y = by * fy; y < (by + 1) * fy; ++y)
            add_weighted_row(bgr.ptr<std::uint8_t>(y), vectors, sums.data());
        float* out = shape.ptr<float>(by);
        for (int x = 0; x < kShapeWidth; ++x) {
            const std::int32_t* q = sums.data() + per_block * x;
            std::int32_t total = 0;
            for (int k = 0; k < per_block; ++k) total += q[k];
            out[x] = static_cast<float>(total) * share;
        }
    }
    return true;
}

// The nearest method's picture from the shrunk grey (see flatten_shape).
void flatten(cv::Mat& shape) {
    CV_Assert(shape.type() == CV_32FC1 && shape.rows == kShapeHeight && shape.cols == kShapeWidth &&
              shape.isContinuous());
    flatten_shape(shape.ptr<float>(), vector_kernel());
}

// The nearest method's picture of a frame (BGR or grey): shrunk the same way for the
// references and the live frames.
void make_shape(const cv::Mat& frame, const cv::Mat& grey, cv::Mat& shape) {
    if (!shrink_bgr(frame, shape)) shrink(grey, shape);
    flatten(shape);
}

// `v` less the middle of the references, at unit length; false when nothing is left. With
// an `axis` (the middle's direction), also without its part along it.
bool deviation(const cv::Mat& v, const cv::Mat& middle, cv::Mat& out,
               const cv::Mat* axis = nullptr) {
    cv::subtract(v, middle, out);
    if (axis) cv::scaleAdd(*axis, -out.dot(*axis), out, out);
    const double norm = cv::norm(out);
    if (norm < 1e-6) return false;
    out /= norm;
    return true;
}

// The nearest method's vectors are scored in blocks of six rows.
constexpr int kScoreBlocks = 10;
constexpr int kScoreBlock = kShapeWidth * kShapeHeight / kScoreBlocks;
static_assert(kScoreBlock * kScoreBlocks == kShapeWidth * kShapeHeight && kScoreBlock % 8 == 0);
// tails[k]: the length of blocks k and on (tails[kScoreBlocks] = 0).
using Tails = std::array<double, kScoreBlocks + 1>;

std::atomic<bool> g_early_stopping{true};

// One block's dot product: eight lanes of exact float products summed in double, then the
// lanes in a fixed order, so the vector and the plain kernel give the same bits.
[[gnu::target("avx2,fma")]] double block_dot_avx2(const float* a, const float* b) {
    __m256d lo = _mm256_setzero_pd(), hi = lo;
    for (int i = 0; i < kScoreBlock; i += 8) {
        const __m256 x = _mm256_loadu_ps(a + i), y = _mm256_loadu_ps(b + i);
        lo = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)),
                             _mm256_cvtps_pd(_mm256_castps256_ps128(y)), lo);
        hi = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)),
                             _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1)), hi);
    }
    alignas(32) double l[4], h[4];
    _mm256_store_pd(l, lo);
    _mm256_store_pd(h, hi);
    return ((l[0] + h[0]) + (l[1] + h[1])) + ((l[2] + h[2]) + (l[3] + h[3]));
}

double block_dot(const float* a, const float* b) {
    static const bool fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (fma && vector_kernel()) return block_dot_avx2(a, b);
    double lane[8] = {};
    for (int i = 0; i < kScoreBlock; ++i)  // products of floats are exact in double
        lane[i % 8] += static_cast<double>(a[i]) * b[i];
    return ((lane[0] + lane[4]) + (lane[1] + lane[5])) +
           ((lane[2] + lane[6]) + (lane[3] + lane[7]));
}

Tails tails(const float* v) {
    Tails t{};
    double sq = 0.0;
    for (int k = kScoreBlocks - 1; k >= 0; --k) {
        sq += block_dot(v + k * kScoreBlock, v + k * kScoreBlock);
        t[k] = std::sqrt(sq);
    }
    return t;
}

// The references as the nearest method compares them: each one less the middle of the good
// and the bad kind, so that what every reference shares (the room above all) drops out and an
// empty room resembles no posture. Besides the captured ones, derived from each good one: the
// same a little to either side (still good: the user moved in the chair), and tilted about
// the bottom of the frame (the upper body leaning to one side, a bad posture), once with the
// room turning along and once with only what differs from the room (the median of all
// references) turning. A derived picture holds things no reference has; less the middle, it
// would keep the middle's negative, which every unrelated picture shares too: so it also
// loses its part along the middle. Built once per pair of lists.
struct NearestModel {
    ReferenceList good_list, bad_list;  // what it was built from, kept alive
    cv::Mat middle, axis;               // axis: the middle's direction
    std::vector<cv::Mat> good, bad;
    std::vector<Tails> good_tails, bad_tails;
    // The candidate that scored best on the last frame, tried first on the next (frames
    // change little, so the others are given up sooner).
    std::size_t good_first = 0, bad_first = 0;

    bool built_from(const ReferenceList& g, const ReferenceList& b) const {
        return g == good_list && b == bad_list;
    }
    void build(const ReferenceList& g, const ReferenceList& b) {
        good_list = g;
        bad_list = b;
        good.clear();
        bad.clear();
        cv::Mat mean_good = cv::Mat::zeros(kShapeHeight, kShapeWidth, CV_32F);
        cv::Mat mean_bad = mean_good.clone();
        for (const auto& r : g) mean_good += r->shape;
        for (const auto& r : b) mean_bad += r->shape;
        middle = mean_good / (2.0 * static_cast<double>(g.size())) +
                 mean_bad / (2.0 * static_cast<double>(b.size()));
        const double norm = cv::norm(middle);
        axis = norm > 1e-6 ? cv::Mat(middle / norm) : cv::Mat(middle.size(), CV_32F, 0.0f);
        auto add = [&](std::vector<cv::Mat>& to, const cv::Mat& v) {
            cv::Mat d;
            if (deviation(v, middle, d)) to.push_back(std::move(d));
        };
        auto derive = [&](std::vector<cv::Mat>& to, const cv::Mat& v) {
            cv::Mat d;
            if (deviation(v, middle, d, &axis)) to.push_back(std::move(d));
        };
        const cv::Mat room = median(g, b);
        // The bottom centre, in the shrunk picture's pixel coordinates.
        const cv::Point2f pivot(kShapeWidth / 2.0f - 0.5f, kShapeHeight - 0.5f);
        for (const auto& r : g) {
            add(good, r->shape);
            for (double dx : {-kNearestShift, kNearestShift}) {
                const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, 0);
                derive(good, moved(r->shape, m));
            }
            for (double angle : kNearestLeanDegrees)
                for (double sign : {-1.0, 1.0}) {
                    const cv::Mat turn = cv::getRotationMatrix2D(pivot, sign * angle, 1);
                    derive(bad, moved(r->shape, turn));
                    derive(bad, moved(r->shape - room, turn) + room);
                }
        }
        for (const auto& r : b) add(bad, r->shape);
        good_tails.clear();
        bad_tails.clear();
        for (const auto& v : good) good_tails.push_back(tails(v.ptr<float>()));
        for (const auto& v : bad) bad_tails.push_back(tails(v.ptr<float>()));
        good_first = bad_first = 0;
    }
    static cv::Mat median(const ReferenceList& g, const ReferenceList& b) {
        cv::Mat out(kShapeHeight, kShapeWidth, CV_32F);
        std::vector<float> v;
        for (int i = 0; i < kShapeWidth * kShapeHeight; ++i) {
            v.clear();
            for (const auto* list : {&g, &b})
                for (const auto& r : *list) v.push_back(r->shape.ptr<float>()[i]);
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            out.ptr<float>()[i] = v[v.size() / 2];
        }
        return out;
    }
    static cv::Mat moved(const cv::Mat& v, const cv::Mat& affine) {
        cv::Mat out;
        cv::warpAffine(v, out, affine, v.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        return out;
    }
};

// The best score of a list: its candidates summed block by block, each given up as soon as
// what its remaining blocks could add at most (Cauchy-Schwarz on the two tails) keeps it
// below `matters(best so far)`: the least score that could still change what is decided.
// A candidate summed to the end scores as without stopping; one given up could not have
// changed the decision.
template <class Matters>
double best_dot(const float* v, const Tails& v_tails, const std::vector<cv::Mat>& list,
                const std::vector<Tails>& list_tails, std::size_t& first, Matters matters) {
    // Far above the rounding of 4800 exact products summed in double.
    constexpr double kSlack = 1e-9;
    const bool early = g_early_stopping;
    double best = -1.0;
    std::size_t winner = first;
    for (std::size_t n = 0; n < list.size(); ++n) {
        const std::size_t i = (first + n) % list.size();
        const float* r = list[i].ptr<float>();
        const Tails& t = list_tails[i];
        const double needed = early ? matters(best) : -INFINITY;
        double acc = 0.0;
        int k = 0;
        for (; k < kScoreBlocks; ++k) {
            acc += block_dot(v + k * kScoreBlock, r + k * kScoreBlock);
            if (acc + v_tails[k + 1] * t[k + 1] + kSlack < needed) break;
        }
        if (k == kScoreBlocks && acc > best) best = acc, winner = i;
    }
    first = winner;
    return best;
}

// With the best good score known, the least bad score that could change the verdict given
// the best bad one so far: the next of the rule's edges at or above it (past the good score
// less the margin a good verdict is lost, from the good score plus the margin, and above
// the floor, a bad one is won); none once it is past them.
double bad_that_matters(double good, double bad_so_far) {
    constexpr double kSlack = 1e-9;
    const double bad_edge = std::max(kNearestFloor, good + kNearestMargin);
    double next = INFINITY;
    for (double edge : {good > kNearestFloor ? good - kNearestMargin : bad_edge, bad_edge})
        if (edge >= bad_so_far - kSlack) next = std::min(next, edge);
    return std::max(next, bad_so_far);
}

// The live picture less the middle at unit length, as deviation() gives it, in one pass of
// plain loops (a frame's few calls of OpenCV cost more than the arithmetic); false for an
// all-zero picture (nothing in view) and when nothing is left.
bool live_deviation(const cv::Mat& shape, const cv::Mat& middle, cv::Mat& out) {
    constexpr int kN = kShapeWidth * kShapeHeight;
    static_assert(kN % 8 == 0);
    CV_Assert(shape.isContinuous() && middle.isContinuous() && shape.total() == kN &&
              middle.total() == kN);
    out.create(kShapeHeight, kShapeWidth, CV_32F);
    const float *v = shape.ptr<float>(), *m = middle.ptr<float>();
    float* d = out.ptr<float>();
    int nonzero = 0;
    double lane[8] = {};  // in lanes, so that it is vectorised
    for (int i = 0; i < kN; i += 8)
        for (int j = 0; j < 8; ++j) {
            nonzero |= v[i + j] != 0.0f;
            d[i + j] = v[i + j] - m[i + j];
            lane[j] += static_cast<double>(d[i + j]) * d[i + j];
        }
    const double norm = std::sqrt(((lane[0] + lane[4]) + (lane[1] + lane[5])) +
                                  ((lane[2] + lane[6]) + (lane[3] + lane[7])));
    if (!nonzero || norm < 1e-6) return false;
    const float scale = static_cast<float>(1.0 / norm);
    for (int i = 0; i < kN; ++i) d[i] *= scale;
    return true;
}

// The best good and the best bad correlation of the live frame less the middle. A frame that
// is the middle (or a flat one) scores 0 on both.
void compare_nearest(const cv::Mat& shape, const ReferenceList& good, const ReferenceList& bad,
                     Comparison& out) {
    // Per thread, as the grey buffer: the lists change only by a capture. A few are kept, for
    // a thread that judges against more than one pair of lists in turn (a benchmark).
    constexpr std::size_t kModels = 4;
    thread_local std::vector<NearestModel> models;
    thread_local std::size_t next = 0;
    auto it = std::find_if(models.begin(), models.end(),
                           [&](const NearestModel& m) { return m.built_from(good, bad); });
    if (it == models.end()) {
        if (models.size() < kModels) {
            it = models.emplace(models.end());
        } else {
            it = models.begin() + static_cast<std::ptrdiff_t>(next);
            next = (next + 1) % kModels;
        }
        it->build(good, bad);
    }
    NearestModel& model = *it;
    thread_local cv::Mat dev;
    out.good_score = out.bad_score = 0.0;
    if (live_deviation(shape, model.middle, dev)) {
        const float* v = dev.ptr<float>();
        const Tails v_tails = tails(v);
        // The good score exactly; of the bad ones only what can still change the verdict.
        const auto exact = [](double best) { return best; };
        out.good_score = model.good.empty() ? 0.0
                                            : best_dot(v, v_tails, model.good, model.good_tails,
                                                       model.good_first, exact);
        const double g = out.good_score;
        const auto decides = [g](double best) { return bad_that_matters(g, best); };
        out.bad_score = model.bad.empty() ? 0.0
                                          : best_dot(v, v_tails, model.bad, model.bad_tails,
                                                     model.bad_first, decides);
    }
    out.posture = judge_nearest(out.good_score, out.bad_score);
    out.result = posture_text(out.posture);
}

std::string size_text(cv::Size s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

}  // namespace

bool Reference::is_flat() const { return centred_sq(pixels, sum, sum_sq) == 0; }

std::shared_ptr<const Reference> Reference::make(const cv::Mat& frame, MatchMethod method) {
    auto ref = std::make_shared<Reference>();
    try {
        Sums sums;
        cv::Mat grey;
        if (!to_grey(frame, grey, sums)) return nullptr;
        ref->size = grey.size();
        ref->pixels = static_cast<long long>(grey.total());
        ref->sum = sums.sum;
        ref->sum_sq = sums.sum_sq;
        make_shape(frame, grey, ref->shape);
        // The nearest method reads the shape alone: a grey picture per reference (300 KB at
        // 640x480) would stay for nothing.
        if (method != MatchMethod::Nearest)
            ref->grey = grey.data == frame.data ? grey.clone() : std::move(grey);
    } catch (const std::exception& e) {
        if (!is_opencv_error(e)) throw;
        return nullptr;
    }
    return ref;
}

bool ReferenceSet::add(ReferenceList& list, const cv::Mat& frame) {
    auto ref = Reference::make(frame, method_);
    if (!ref) return false;
    std::lock_guard lock(mutex_);
    list.push_back(std::move(ref));
    return true;
}

bool ReferenceSet::add_good(const cv::Mat& frame) { return add(good_, frame); }

bool ReferenceSet::add_bad(const cv::Mat& frame) { return add(bad_, frame); }

ReferenceList ReferenceSet::good() const {
    std::lock_guard lock(mutex_);
    return good_;
}

ReferenceList ReferenceSet::bad() const {
    std::lock_guard lock(mutex_);
    return bad_;
}

std::size_t ReferenceSet::good_count() const {
    std::lock_guard lock(mutex_);
    return good_.size();
}

std::size_t ReferenceSet::bad_count() const {
    std::lock_guard lock(mutex_);
    return bad_.size();
}

const char* posture_text(Posture p) {
    switch (p) {
        case Posture::Good:
            return kGoodPostureResult;
        case Posture::Bad:
            return kBadPostureResult;
        case Posture::Unknown:
            break;
    }
    return kUnknownPostureResult;
}

Posture judge_scores(double good_score, double bad_score, double threshold) {
    if (good_score > threshold) return Posture::Good;
    if (bad_score > threshold) return Posture::Bad;
    return Posture::Unknown;
}

std::string classify_scores(double good_score, double bad_score, double threshold) {
    return posture_text(judge_scores(good_score, bad_score, threshold));
}

MatchMethod parse_posture_method(const std::string& text) {
    std::string t;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t == "described" ? MatchMethod::Fast : MatchMethod::Nearest;
}

const char* posture_method_name(MatchMethod method) {
    switch (method) {
        case MatchMethod::Fast:
            return "described";
        case MatchMethod::TemplateMatching:
            return "template";
        case MatchMethod::Nearest:
            break;
    }
    return "nearest";
}

Posture judge_nearest(double good_score, double bad_score) {
    if (std::max(good_score, bad_score) > kNearestFloor &&
        std::abs(good_score - bad_score) >= kNearestMargin)
        return good_score > bad_score ? Posture::Good : Posture::Bad;
    return Posture::Unknown;
}

std::string classify_nearest(double good_score, double bad_score) {
    return posture_text(judge_nearest(good_score, bad_score));
}

namespace {

// Why a reference cannot be compared with the live frame by `method`; empty when it can.
std::string unfit(const ReferencePtr& ref, cv::Size frame, MatchMethod method) {
    if (!ref || ref->size.empty()) return "empty reference frame";
    if (method != MatchMethod::Nearest && ref->grey.empty())
        return "reference frame made for the nearest method has no grey picture to score";
    if (ref->size.width > frame.width || ref->size.height > frame.height)
        return "reference frame " + size_text(ref->size) + " is larger than the camera frame " +
               size_text(frame);
    return {};
}

// The described scores: the mean over the good references, the best of the bad ones.
void compare_described(const Live& live, const ReferenceList& good, const ReferenceList& bad,
                       MatchMethod method, Comparison& out) {
    auto score = [&](const ReferencePtr& ref) {
        const bool same = ref->size == live.grey.size();
        return (same && method == MatchMethod::Fast) ? correlation_from_sums(live, *ref)
                                                     : template_score(live, *ref);
    };
    double total = 0.0;
    for (const auto& ref : good) total += score(ref);
    out.good_score = total / static_cast<double>(good.size());
    out.bad_score = -1.0;
    for (const auto& ref : bad) out.bad_score = std::max(out.bad_score, score(ref));
}

}  // namespace

namespace {

// Why a frame of `size` cannot be judged against the lists by `method`; empty when it can.
std::string unfit_lists(const ReferenceList& good, const ReferenceList& bad, cv::Size size,
                        MatchMethod method) {
    if (good.empty() || bad.empty()) return "good and bad reference frames are both needed";
    for (const auto* list : {&good, &bad})
        for (const auto& ref : *list)
            if (std::string why = unfit(ref, size, method); !why.empty()) return why;
    return {};
}

// The nearest method's shrunk grey from the decoder's Y plane: block means of Y, which is
// the grey of BT.601 (from 16 to 235 unless the frame is full range).
void shrink_luma(const Frame& frame, cv::Mat& shape) {
    shrink(frame.y, shape);
    if (frame.full_range) return;
    constexpr float kGain = 255.0f / 219.0f;
    float* v = shape.ptr<float>();
    for (int i = 0; i < kShapeWidth * kShapeHeight; ++i) v[i] = (v[i] - 16.0f) * kGain;
}

}  // namespace

// Runs `judge`, which sets `out.ok` when it gets to the end; what OpenCV throws becomes the
// comparison's error, anything else goes on up.
template <class Judge>
void judge_guarded(Comparison& out, Judge&& judge) {
    try {
        judge();
    } catch (const std::exception& e) {
        if (!is_opencv_error(e)) throw;
        out.error = std::string("OpenCV: ") + e.what();
    }
}

Comparison compare_frames(const cv::Mat& frame, const ReferenceList& good, const ReferenceList& bad,
                          double threshold, MatchMethod method) {
    Comparison out;
    if (good.empty() || bad.empty()) {
        out.error = "good and bad reference frames are both needed";
        return out;
    }
    judge_guarded(out, [&] {
        const bool picture =
            !frame.empty() && frame.depth() == CV_8U &&
            (frame.channels() == 1 || frame.channels() == 3 || frame.channels() == 4);
        if (!picture) {
            out.error =
                frame.empty() ? "empty camera frame" : "camera frame is not an 8-bit picture";
            return;
        }
        if (out.error = unfit_lists(good, bad, frame.size(), method); !out.error.empty()) return;
        // The grey frame's buffer is kept per thread: a fresh megabyte at every tick costs
        // page faults that take longer than the whole correlation.
        thread_local cv::Mat grey_buffer;
        Live live;
        auto convert = [&] {
            live.grey = grey_buffer;
            to_grey(frame, live.grey, live.sums);
            if (frame.channels() != 1) grey_buffer = live.grey;
        };
        if (method == MatchMethod::Nearest) {
            thread_local cv::Mat shape;
            if (shrink_bgr(frame, shape)) {  // the grey picture is not needed
                flatten(shape);
            } else {
                convert();
                make_shape(frame, live.grey, shape);
            }
            compare_nearest(shape, good, bad, out);
        } else {
            convert();
            compare_described(live, good, bad, method, out);
            out.posture = judge_scores(out.good_score, out.bad_score, threshold);
            out.result = posture_text(out.posture);
        }
        out.ok = true;
    });
    return out;
}

Comparison compare_frames(const Frame& frame, const ReferenceList& good, const ReferenceList& bad,
                          double threshold, MatchMethod method) {
    if (!frame.planar()) return compare_frames(frame.bgr, good, bad, threshold, method);
    Comparison out;
    if (method != MatchMethod::Nearest) {
        out.error = "the described method judges BGR frames";
        return out;
    }
    if (out.error = unfit_lists(good, bad, frame.size(), method); !out.error.empty()) return out;
    judge_guarded(out, [&] {
        thread_local cv::Mat shape;
        shrink_luma(frame, shape);
        flatten(shape);
        compare_nearest(shape, good, bad, out);
        out.ok = true;
    });
    return out;
}

void use_early_stopping(bool on) { g_early_stopping = on; }

bool is_opencv_error(const std::exception& e) {
    return std::strcmp(typeid(e).name(), "N2cv9ExceptionE") == 0;
}

void use_vector_classifier(bool on) { g_vector_kernel = on; }

Comparison compare_frames(const cv::Mat& frame, const ReferenceSet& references, double threshold) {
    return compare_frames(frame, references.good(), references.bad(), threshold);
}

Comparison compare_frames(const cv::Mat& frame, const ReferenceSet& references,
                          MatchMethod method) {
    return compare_frames(frame, references.good(), references.bad(), kDefaultThreshold, method);
}

}  // namespace stavora
