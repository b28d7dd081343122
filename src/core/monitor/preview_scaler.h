#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

#include "core/platform/camera.h"

namespace stavora {

inline constexpr int kPreviewWidth = 320;
inline constexpr int kPreviewHeight = 240;

// Lanczos-3 resampling of camera frames to the preview size, BGR in, RGB or BGRA out.
// When shrinking, the kernel widens with the reduction so that detail finer than the
// output grid is filtered out instead of aliasing. Weights are computed once per
// source size; a scaler may be used from several threads at once.
class PreviewScaler {
  public:
    enum class Format {
        Rgb,   // R, G, B bytes
        Bgra,  // B, G, R, 255 bytes: a window's 32-bit pixels, painted without conversion
    };
    explicit PreviewScaler(int out_width = kPreviewWidth, int out_height = kPreviewHeight,
                           Format format = Format::Rgb);

    // Scales an 8-bit BGR frame into a picture of the output size and format (continuous).
    cv::Mat scale(const cv::Mat& bgr) const;
    // Same into caller-owned memory: out_height rows of out_width*channels() bytes, `step`
    // apart.
    void scale_into(const cv::Mat& bgr, std::uint8_t* out, std::size_t step) const;
    // Only the top-left `width` x `height` of the scaled picture, the same pixels as there,
    // for a preview area that shows no more of it (less work per frame).
    cv::Mat scale_part(const cv::Mat& bgr, int width, int height) const;
    void scale_part_into(const cv::Mat& bgr, std::uint8_t* out, std::size_t step, int width,
                         int height) const;
    // A camera frame: BGR as above, or the decoder's planes, each scaled on its own (chroma
    // from its own size) and then turned into the output's colours (BT.601), with no BGR
    // picture of the whole frame.
    void scale_part_into(const Frame& frame, std::uint8_t* out, std::size_t step, int width,
                         int height) const;

    int out_width() const { return out_w_; }
    int out_height() const { return out_h_; }
    Format format() const { return format_; }
    int channels() const { return format_ == Format::Bgra ? 4 : 3; }

    // One output sample's taps along one axis.
    struct Axis {
        std::vector<int> first;      // first source index per output index
        std::vector<int> count;      // number of taps per output index
        std::vector<float> weights;  // `taps` weights per output index, normalised to 1
        int taps = 0;
    };
    // The Lanczos-3 taps that map `in` samples onto `out` samples.
    static Axis make_axis(int in, int out);
    // The kernel itself: sinc(x) sinc(x/3) for |x| < 3.
    static double lanczos3(double x);

    // Picks the portable kernel instead of the vector one (both give the same bytes); for
    // tests, which otherwise only see the kernel of the machine they run on.
    static void use_vector_kernel(bool on);

  private:
    struct Plan {
        int in_w = 0, in_h = 0;
        Axis h, v;
        // Fixed-point weights, 1.0 = 1 << 14, each output's weights summing to exactly that so
        // flat colours stay exact. Vertical: `count` per output row. Horizontal: taps padded with
        // zero weights to whole 16-sample vectors (`h_taps` per output).
        std::vector<std::int16_t> v_weights;
        int h_taps = 0;
        std::vector<int> h_first;  // padded to whole groups of 8 outputs
        std::vector<std::int16_t> h_weights;
        // Per group of 8 outputs: two samples apart with the same weights.
        std::vector<std::uint8_t> h_even;
        int ring_rows = 0;  // source rows two neighbouring output rows reach at most
        int plane = 0;      // int16 samples per channel plane of a row, with padding
    };
    std::shared_ptr<const Plan> plan_for(int w, int h) const;
    friend struct ScalerKernel;

    int out_w_;
    int out_h_;
    Format format_;
    mutable std::mutex mutex_;
    mutable std::vector<std::shared_ptr<const Plan>> plans_;  // a few source sizes (planes)
};

}  // namespace stavora
