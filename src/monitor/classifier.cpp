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

// Plain C++; the same integer arithmetic as the vector kernel and so the same results.
struct Portable {
    // `n` pixels of `cn` channels (BGR or BGRA; 1: already grey, not written) to grey.
    static void grey(const std::uint8_t* src, int cn, int n, std::uint8_t* dst, Sums& s) {
        long long sum = 0, sq = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* p = src + cn * i;
            const int y = cn == 1 ? p[0]
                                  : (p[0] * kBlue + p[1] * kGreen + p[2] * kRed +
                                     (1 << (kGreyBits - 1))) >>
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
    [[gnu::target("avx2"), gnu::always_inline]] static inline V widen(const std::uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    [[gnu::target("avx2"), gnu::always_inline]] static inline long long total(V v32) {
        const V lo = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(v32));
        const V hi = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v32, 1));
        alignas(32) long long t[4];
        _mm256_store_si256(reinterpret_cast<V*>(t), _mm256_add_epi64(lo, hi));
        return t[0] + t[1] + t[2] + t[3];
    }
    // Sixteen grey values (16 bits each, 0-255) from their B, G and R bytes.
    [[gnu::target("avx2"), gnu::always_inline]] static inline V weigh(__m128i b, __m128i g,
                                                                      __m128i r) {
        const V bw = _mm256_cvtepu8_epi16(b), gw = _mm256_cvtepu8_epi16(g),
                rw = _mm256_cvtepu8_epi16(r);
        const V bg_weights = _mm256_set1_epi32(kBlue | (kGreen << 16));
        const V r1_weights = _mm256_set1_epi32(kRed | ((1 << (kGreyBits - 1)) << 16));
        const V one = _mm256_set1_epi16(1);
        // Pairs (b, g) and (r, 1) against (kBlue, kGreen) and (kRed, rounding).
        const V lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(bw, gw), bg_weights),
                                      _mm256_madd_epi16(_mm256_unpacklo_epi16(rw, one), r1_weights));
        const V hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(bw, gw), bg_weights),
                                      _mm256_madd_epi16(_mm256_unpackhi_epi16(rw, one), r1_weights));
        // Unpacking and packing within lanes cancel out: the values come back in order.
        return _mm256_packus_epi32(_mm256_srli_epi32(lo, kGreyBits),
                                   _mm256_srli_epi32(hi, kGreyBits));
    }
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m128i pick(
        __m128i x, __m128i y, __m128i z, __m128i m0, __m128i m1, __m128i m2) {
        return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(x, m0), _mm_shuffle_epi8(y, m1)),
                            _mm_shuffle_epi8(z, m2));
    }
    // Sixteen BGR pixels' channels, each as sixteen bytes (three byte shuffles each).
    [[gnu::target("avx2"), gnu::always_inline]] static inline void split3(const std::uint8_t* p,
                                                                          __m128i& b, __m128i& g,
                                                                          __m128i& r) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        b = pick(x, y, z, _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                 _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1),
                 _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13));
        g = pick(x, y, z, _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                 _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1),
                 _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14));
        r = pick(x, y, z, _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                 _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1),
                 _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15));
    }
    // Sixteen BGRA pixels' B, G and R bytes.
    [[gnu::target("avx2"), gnu::always_inline]] static inline void split4(const std::uint8_t* p,
                                                                          __m128i& b, __m128i& g,
                                                                          __m128i& r) {
        const V m = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8,
                                     12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        // Per 128-bit lane of 4 pixels: BBBB GGGG RRRR AAAA; then the dwords gathered by kind.
        const V order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        const V x = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const V*>(p)), m), order);
        const V y = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const V*>(p + 32)), m), order);
        // x: B0-7 G0-7 | R0-7 A0-7; y: B8-15 G8-15 | R8-15 A8-15 (8 bytes each).
        const V bg = _mm256_unpacklo_epi64(x, y);  // B0-7 B8-15 | R0-7 R8-15
        const V ga = _mm256_unpackhi_epi64(x, y);  // G0-7 G8-15 | A0-7 A8-15
        b = _mm256_castsi256_si128(bg);
        r = _mm256_extracti128_si256(bg, 1);
        g = _mm256_castsi256_si128(ga);
    }
    [[gnu::target("avx2")]] static void grey(const std::uint8_t* src, int cn, int n,
                                             std::uint8_t* dst, Sums& s) {
        const V one = _mm256_set1_epi16(1);
        V sum = _mm256_setzero_si256(), sq = sum;
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            V y;
            if (cn == 1) {
                y = widen(src + i);
            } else {
                __m128i b, g, r;
                if (cn == 3)
                    split3(src + 3 * i, b, g, r);
                else
                    split4(src + 4 * i, b, g, r);
                y = weigh(b, g, r);
                const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(y),
                                                       _mm256_extracti128_si256(y, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), bytes);
            }
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(y, one));
            sq = _mm256_add_epi32(sq, _mm256_madd_epi16(y, y));
        }
        s.sum += total(sum), s.sum_sq += total(sq);
        Portable::grey(src + cn * i, cn, n - i, dst + i, s);
    }
    [[gnu::target("avx2")]] static long long dot(const std::uint8_t* a, const std::uint8_t* b,
                                                 int n) {
        V acc0 = _mm256_setzero_si256(), acc1 = acc0;
        int i = 0;
        for (; i + 32 <= n; i += 32) {
            acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(widen(a + i), widen(b + i)));
            acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(widen(a + i + 16), widen(b + i + 16)));
        }
        return total(acc0) + total(acc1) + Portable::dot(a + i, b + i, n - i);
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
    const bool vec = vector_kernel();
    const cv::Mat& src = cn == 1 ? grey : in;
    for_rows(src, [&](int y, int len) {
        const std::uint8_t* p = src.ptr<std::uint8_t>(y);
        std::uint8_t* d = grey.ptr<std::uint8_t>(0) + static_cast<std::size_t>(y) * in.cols;
        for (int done = 0; done < len; done += kBlock) {  // int counts within a block
            const int n = std::min(kBlock, len - done);
            (vec ? Avx2::grey : Portable::grey)(p + cn * done, cn, n, d + done, s);
        }
    });
    return true;
}

// Both continuous, of one size.
long long dot(const cv::Mat& a, const cv::Mat& b) {
    const std::size_t n = a.total();
    const bool vec = vector_kernel();
    long long d = 0;
    for (std::size_t done = 0; done < n; done += kBlock) {
        const int len = static_cast<int>(std::min<std::size_t>(kBlock, n - done));
        d += (vec ? Avx2::dot : Portable::dot)(a.data + done, b.data + done, len);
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
