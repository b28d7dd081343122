#pragma once
// The generated inputs the benchmarks share: a smooth random scene and an MJPG clip of it with
// a moving disc, so that every benchmark measures the same pictures.
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace stavora::bench {

// A still scene; each variant is another one, the same on every run.
inline cv::Mat scene(int w, int h, int variant) {
    cv::Mat m(h, w, CV_8UC3);
    cv::RNG rng(variant + 1);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), w / 40.0);
    cv::normalize(m, m, 0, 255, cv::NORM_MINMAX);
    return m;
}

// `frames` frames at 30 fps of scene 0 with a disc moving across it; false when the file
// cannot be written.
inline bool write_clip(const std::filesystem::path& file, int w, int h, int frames) {
    cv::VideoWriter vw(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                       cv::Size(w, h));
    if (!vw.isOpened()) return false;
    const cv::Mat base = scene(w, h, 0);
    for (int i = 0; i < frames; ++i) {
        cv::Mat f = base.clone();
        cv::circle(f, cv::Point(w / 2 + (i % 20) * 3, h / 2), h / 6, cv::Scalar(40, 80, 200), -1);
        vw.write(f);
    }
    return true;
}

}  // namespace stavora::bench
