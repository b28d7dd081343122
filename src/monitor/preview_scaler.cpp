#include "monitor/preview_scaler.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace stavora {

namespace {

constexpr int kLanes = 8;  // floats per vector
// Pixels per step of the vertical pass: 12 independent accumulators hide the FMA latency.
constexpr int kChunkPx = 4 * kLanes;

int round_up(int x, int m) { return (x + m - 1) / m * m; }

// The kernel is written once with GCC vector types and built twice (AVX2+FMA and baseline);
// its helpers are always inlined into each build, so their vector ABI never matters.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float v8f __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));

[[gnu::always_inline]] inline v8f load(const float* p) {
    v8f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store(float* p, v8f v) { std::memcpy(p, &v, sizeof v); }

// Eight bytes widened to floats. GCC's generic lowering of this is scalar, hence intrinsics.
struct Avx2 {
    [[gnu::target("avx2")]] static v8f widen(const std::uint8_t* p) {
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return reinterpret_cast<v8f>(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b)));
    }
};
struct Baseline {
    [[gnu::always_inline]] static inline v8f widen(const std::uint8_t* p) {
        return v8f{float(p[0]), float(p[1]), float(p[2]), float(p[3]),
                   float(p[4]), float(p[5]), float(p[6]), float(p[7])};
    }
};

[[gnu::always_inline]] inline v8f hadd(v8f x, v8f y) {
    return __builtin_shuffle(x, y, v8i{0, 2, 8, 10, 4, 6, 12, 14}) +
           __builtin_shuffle(x, y, v8i{1, 3, 9, 11, 5, 7, 13, 15});
}
// Lane j of the result is the sum of all lanes of a[j].
[[gnu::always_inline]] inline v8f reduce8(const v8f* a) {
    const v8f u0 = hadd(hadd(a[0], a[1]), hadd(a[2], a[3]));
    const v8f u1 = hadd(hadd(a[4], a[5]), hadd(a[6], a[7]));
    return __builtin_shuffle(u0, u1, v8i{0, 1, 2, 3, 8, 9, 10, 11}) +
           __builtin_shuffle(u0, u1, v8i{4, 5, 6, 7, 12, 13, 14, 15});
}
// Splits eight interleaved pixels (a, b, c) into one vector per channel.
[[gnu::always_inline]] inline void deinterleave3(v8f a, v8f b, v8f c, v8f& x, v8f& y, v8f& z) {
    const v8f ab_x = __builtin_shuffle(a, b, v8i{0, 3, 6, 9, 12, 15, 0, 0});
    const v8f ab_y = __builtin_shuffle(a, b, v8i{1, 4, 7, 10, 13, 0, 0, 0});
    const v8f ab_z = __builtin_shuffle(a, b, v8i{2, 5, 8, 11, 14, 0, 0, 0});
    x = __builtin_shuffle(ab_x, c, v8i{0, 1, 2, 3, 4, 5, 10, 13});
    y = __builtin_shuffle(ab_y, c, v8i{0, 1, 2, 3, 4, 8, 11, 14});
    z = __builtin_shuffle(ab_z, c, v8i{0, 1, 2, 3, 4, 9, 12, 15});
}

// Per-thread working memory, so one scaler can serve several threads without locking
// and without allocating on every frame.
struct Scratch {
    std::vector<float> vrow;  // one vertically filtered row, planar B,G,R
    std::vector<const std::uint8_t*> taps, tail_taps;
    std::vector<std::uint8_t> tail;  // zero-padded copies of the rows' last partial chunk
};
thread_local Scratch t_scratch;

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

PreviewScaler::PreviewScaler(int out_width, int out_height)
    : out_w_(out_width), out_h_(out_height) {
    if (out_width <= 0 || out_height <= 0) throw std::invalid_argument("empty preview size");
}

std::shared_ptr<const PreviewScaler::Plan> PreviewScaler::plan_for(int w, int h) const {
    std::lock_guard lock(mutex_);
    if (plan_ && plan_->in_w == w && plan_->in_h == h) return plan_;
    auto p = std::make_shared<Plan>();
    p->in_w = w;
    p->in_h = h;
    p->h = make_axis(w, out_w_);
    p->v = make_axis(h, out_h_);
    const int max_count = *std::max_element(p->h.count.begin(), p->h.count.end());
    p->h_taps = round_up(max_count, kLanes);
    p->h_groups = round_up(out_w_, kLanes) / kLanes;
    const int padded_out = p->h_groups * kLanes;
    p->h_first.assign(padded_out, 0);
    p->h_weights.assign(static_cast<std::size_t>(padded_out) * p->h_taps, 0.0f);
    for (int o = 0; o < out_w_; ++o) {
        p->h_first[o] = p->h.first[o];
        std::copy_n(&p->h.weights[static_cast<std::size_t>(o) * p->h.taps], p->h.count[o],
                    &p->h_weights[static_cast<std::size_t>(o) * p->h_taps]);
    }
    // Whole chunks, plus room for a full padded tap run starting at the last pixel.
    p->plane = round_up(w, kChunkPx) + p->h_taps;
    plan_ = p;
    return plan_;
}

cv::Mat PreviewScaler::scale(const cv::Mat& bgr) const {
    cv::Mat out(out_h_, out_w_, CV_8UC3);
    scale_into(bgr, out.data, out.step);
    return out;
}

// Vertical pass first, straight from the 8-bit rows (the longer pass, over contiguous
// bytes, so it vectorises without shuffles), splitting the channels as it stores; then the
// horizontal pass on that one planar row, eight outputs at a time as dot products over
// tap runs padded with zero weights.
struct ScalerKernel {
    using Plan = PreviewScaler::Plan;

    template <class Simd>
    static void run(const Plan& p, int out_h, int out_w, const cv::Mat& bgr, std::uint8_t* out,
                    std::size_t step) {
        Scratch& s = t_scratch;
        const int in_w = p.in_w, P = p.plane;
        const int full = in_w / kChunkPx * kChunkPx;  // pixels covered by whole chunks
        // Only the source columns that the wanted outputs reach go through the first pass.
        const int reach = p.h.first[out_w - 1] + p.h.count[out_w - 1];
        const int used_w = std::min(in_w, round_up(reach, kChunkPx));
        const int h_groups = round_up(out_w, kLanes) / kLanes;
        const std::size_t tail_len = 3 * kChunkPx;
        // Padding lanes are only ever multiplied by zero weights, but must hold finite values.
        s.vrow.assign(3 * static_cast<std::size_t>(P), 0.0f);
        s.taps.resize(p.v.taps);
        s.tail_taps.resize(p.v.taps);
        s.tail.resize(tail_len * p.v.taps);

        for (int oy = 0; oy < out_h; ++oy) {
            const int n = p.v.count[oy];
            for (int k = 0; k < n; ++k) s.taps[k] = bgr.ptr<std::uint8_t>(p.v.first[oy] + k);
            if (full < in_w) {  // the last partial chunk reads zero-padded copies of the row ends
                for (int k = 0; k < n; ++k) {
                    std::uint8_t* t = s.tail.data() + tail_len * k;
                    std::fill_n(t, tail_len, 0);
                    std::memcpy(t, s.taps[k] + 3 * full, 3 * (in_w - full));
                    s.tail_taps[k] = t;
                }
            }
            const float* wv = &p.v.weights[static_cast<std::size_t>(oy) * p.v.taps];
            for (int px = 0; px < used_w; px += kChunkPx) {
                const bool whole = px < full;
                const std::uint8_t* const* rows = whole ? s.taps.data() : s.tail_taps.data();
                const int at = whole ? 3 * px : 0;
                v8f a[4][3] = {};
                for (int k = 0; k < n; ++k) {
                    const std::uint8_t* r = rows[k] + at;
                    const float w = wv[k];
                    for (int q = 0; q < 4; ++q)
                        for (int c = 0; c < 3; ++c) a[q][c] += w * Simd::widen(r + 24 * q + 8 * c);
                }
                for (int q = 0; q < 4; ++q) {
                    v8f b, g, r;
                    deinterleave3(a[q][0], a[q][1], a[q][2], b, g, r);
                    float* d = s.vrow.data() + px + kLanes * q;
                    store(d, b);
                    store(d + P, g);
                    store(d + 2 * P, r);
                }
            }

            std::uint8_t* row = out + static_cast<std::size_t>(oy) * step;
            for (int grp = 0; grp < h_groups; ++grp) {
                v8f acc[3][kLanes];
                for (int j = 0; j < kLanes; ++j) {
                    const int o = grp * kLanes + j;
                    const float* w = &p.h_weights[static_cast<std::size_t>(o) * p.h_taps];
                    const float* x = s.vrow.data() + p.h_first[o];
                    v8f b{}, g{}, r{};
                    for (int m = 0; m < p.h_taps; m += kLanes) {
                        const v8f wm = load(w + m);
                        b += wm * load(x + m);
                        g += wm * load(x + P + m);
                        r += wm * load(x + 2 * P + m);
                    }
                    acc[0][j] = b;
                    acc[1][j] = g;
                    acc[2][j] = r;
                }
                alignas(32) std::int32_t px[3][kLanes];
                for (int c = 0; c < 3; ++c) {
                    v8f v = reduce8(acc[c]) + 0.5f;
                    v = v < 0.0f ? v8f{} : v;
                    v = v > 255.0f ? v8f{} + 255.0f : v;
                    const v8i q = __builtin_convertvector(v, v8i);
                    std::memcpy(px[c], &q, sizeof q);
                }
                const int n_out = std::min(kLanes, out_w - grp * kLanes);
                std::uint8_t* d = row + 3 * grp * kLanes;
                for (int j = 0; j < n_out; ++j) {  // planar B,G,R in, interleaved R,G,B out
                    d[3 * j] = static_cast<std::uint8_t>(px[2][j]);
                    d[3 * j + 1] = static_cast<std::uint8_t>(px[1][j]);
                    d[3 * j + 2] = static_cast<std::uint8_t>(px[0][j]);
                }
            }
        }
    }

    // Flattened so the whole kernel, helpers included, is compiled for AVX2+FMA.
    [[gnu::target("arch=x86-64-v3"), gnu::flatten]] static void run_avx2(
        const Plan& p, int out_h, int out_w, const cv::Mat& bgr, std::uint8_t* out,
        std::size_t step) {
        run<Avx2>(p, out_h, out_w, bgr, out, step);
    }
};

void PreviewScaler::scale_into(const cv::Mat& bgr, std::uint8_t* out, std::size_t step) const {
    scale_part_into(bgr, out, step, out_w_, out_h_);
}

cv::Mat PreviewScaler::scale_part(const cv::Mat& bgr, int width, int height) const {
    if (width <= 0 || height <= 0 || width > out_w_ || height > out_h_)
        throw std::invalid_argument("part outside the preview");
    cv::Mat out(height, width, CV_8UC3);
    scale_part_into(bgr, out.data, out.step, width, height);
    return out;
}

void PreviewScaler::scale_part_into(const cv::Mat& bgr, std::uint8_t* out, std::size_t step,
                                    int width, int height) const {
    if (bgr.empty() || bgr.type() != CV_8UC3) throw std::invalid_argument("expected a BGR frame");
    if (width <= 0 || height <= 0 || width > out_w_ || height > out_h_)
        throw std::invalid_argument("part outside the preview");
    const auto plan = plan_for(bgr.cols, bgr.rows);
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2)
        ScalerKernel::run_avx2(*plan, height, width, bgr, out, step);
    else
        ScalerKernel::run<Baseline>(*plan, height, width, bgr, out, step);
}

}  // namespace stavora
