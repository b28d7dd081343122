#include "monitor/classifier.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>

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

std::string size_text(const cv::Mat& m) {
    return std::to_string(m.cols) + "x" + std::to_string(m.rows);
}

}  // namespace

bool Reference::is_flat() const { return centred_sq(pixels, sum, sum_sq) == 0; }

std::shared_ptr<const Reference> Reference::make(const cv::Mat& frame) {
    auto ref = std::make_shared<Reference>();
    try {
        Sums sums;
        if (!to_grey(frame, ref->grey, sums)) return nullptr;
        if (ref->grey.data == frame.data) ref->grey = ref->grey.clone();
        ref->pixels = static_cast<long long>(ref->grey.total());
        ref->sum = sums.sum;
        ref->sum_sq = sums.sum_sq;
    } catch (const cv::Exception&) {
        return nullptr;
    }
    return ref;
}

bool ReferenceSet::add(ReferenceList& list, const cv::Mat& frame) {
    auto ref = Reference::make(frame);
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

std::string classify_scores(double good_score, double bad_score, double threshold) {
    if (good_score > threshold) return kGoodPostureResult;
    if (bad_score > threshold) return kBadPostureResult;
    return kUnknownPostureResult;
}

Comparison compare_frames(const cv::Mat& frame, const ReferenceList& good, const ReferenceList& bad,
                          double threshold, MatchMethod method) {
    Comparison out;
    if (good.empty() || bad.empty()) {
        out.error = "good and bad reference frames are both needed";
        return out;
    }
    try {
        // The grey frame's buffer is kept per thread: a fresh megabyte at every tick costs
        // page faults that take longer than the whole correlation.
        thread_local cv::Mat grey_buffer;
        Live live;
        live.grey = grey_buffer;
        const bool converted = to_grey(frame, live.grey, live.sums);
        if (converted && frame.channels() != 1) grey_buffer = live.grey;
        if (!converted) {
            out.error =
                frame.empty() ? "empty camera frame" : "camera frame is not an 8-bit picture";
            return out;
        }
        auto score = [&](const ReferencePtr& ref, double& s) {
            if (!ref || ref->grey.empty()) {
                out.error = "empty reference frame";
                return false;
            }
            if (ref->grey.cols > live.grey.cols || ref->grey.rows > live.grey.rows) {
                out.error = "reference frame " + size_text(ref->grey) +
                            " is larger than the camera frame " + size_text(live.grey);
                return false;
            }
            const bool same = ref->grey.size() == live.grey.size();
            s = (same && method == MatchMethod::Fast) ? correlation_from_sums(live, *ref)
                                                      : template_score(live, *ref);
            return true;
        };
        double total = 0.0;
        for (const auto& ref : good) {
            double s;
            if (!score(ref, s)) return out;
            total += s;
        }
        out.good_score = total / static_cast<double>(good.size());
        out.bad_score = -1.0;
        for (const auto& ref : bad) {
            double s;
            if (!score(ref, s)) return out;
            out.bad_score = std::max(out.bad_score, s);
        }
    } catch (const cv::Exception& e) {
        out.error = std::string("OpenCV: ") + e.what();
        return out;
    }
    out.result = classify_scores(out.good_score, out.bad_score, threshold);
    out.ok = true;
    return out;
}

void use_vector_classifier(bool on) { g_vector_kernel = on; }

Comparison compare_frames(const cv::Mat& frame, const ReferenceSet& references, double threshold) {
    return compare_frames(frame, references.good(), references.bad(), threshold);
}

}  // namespace stavora
