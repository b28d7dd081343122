#include "monitor/preview_scaler.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace stavora {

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

PreviewScaler::PreviewScaler(int out_width, int out_height) : out_w_(out_width), out_h_(out_height) {}

std::shared_ptr<const PreviewScaler::Plan> PreviewScaler::plan_for(int w, int h) const {
    std::lock_guard lock(mutex_);
    if (plan_ && plan_->in_w == w && plan_->in_h == h) return plan_;
    auto p = std::make_shared<Plan>();
    p->in_w = w;
    p->in_h = h;
    p->h = make_axis(w, out_w_);
    p->v = make_axis(h, out_h_);
    plan_ = p;
    return plan_;
}

cv::Mat PreviewScaler::scale(const cv::Mat& bgr) const {
    cv::Mat out(out_h_, out_w_, CV_8UC3);
    scale_into(bgr, out.data, out.step);
    return out;
}

// Built twice: for AVX2 (wide fused multiply-adds in the vertical pass) and for the baseline;
// the loader picks the one the processor runs.
__attribute__((target_clones("avx2", "default")))
void PreviewScaler::scale_into(const cv::Mat& bgr, std::uint8_t* out, std::size_t step) const {
    if (bgr.empty() || bgr.type() != CV_8UC3) throw std::invalid_argument("expected a BGR frame");
    const auto plan = plan_for(bgr.cols, bgr.rows);
    const int in_w = bgr.cols;
    const int row_len = in_w * 3;
    // Vertical pass first, one output row at a time: contiguous multiply-adds over whole
    // source rows, which the compiler vectorises; then the horizontal pass on that one row.
    std::vector<float> row(static_cast<std::size_t>(row_len));
    const Axis& v = plan->v;
    const Axis& h = plan->h;
    for (int oy = 0; oy < out_h_; ++oy) {
        std::fill(row.begin(), row.end(), 0.0f);
        const float* wv = &v.weights[static_cast<std::size_t>(oy) * v.taps];
        for (int k = 0; k < v.count[oy]; ++k) {
            const std::uint8_t* src = bgr.ptr<std::uint8_t>(v.first[oy] + k);
            const float wk = wv[k];
            float* r = row.data();
            for (int i = 0; i < row_len; ++i) r[i] += wk * static_cast<float>(src[i]);
        }
        std::uint8_t* dst = out + static_cast<std::size_t>(oy) * step;
        for (int ox = 0; ox < out_w_; ++ox) {
            const float* wh = &h.weights[static_cast<std::size_t>(ox) * h.taps];
            const float* r = row.data() + static_cast<std::size_t>(h.first[ox]) * 3;
            float b = 0, g = 0, rr = 0;
            for (int k = 0; k < h.count[ox]; ++k) {
                b += wh[k] * r[3 * k];
                g += wh[k] * r[3 * k + 1];
                rr += wh[k] * r[3 * k + 2];
            }
            auto clamp8 = [](float x) {
                return static_cast<std::uint8_t>(std::clamp(x + 0.5f, 0.0f, 255.0f));
            };
            dst[3 * ox] = clamp8(rr);  // RGB out
            dst[3 * ox + 1] = clamp8(g);
            dst[3 * ox + 2] = clamp8(b);
        }
    }
}

}  // namespace stavora
