// Writes app_bench's inputs into a folder: cam.avi (ten seconds of a 640x480 30 fps MJPG clip,
// a still scene with a moving disc) and, with --references, one good and five bad reference
// pictures in captured_frames/. A program of its own so that app_bench links only what the
// application links: OpenCV's video and picture modules would add their libraries to the
// figures.
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>

namespace fs = std::filesystem;

namespace {

cv::Mat scene(int w, int h, int variant) {
    cv::Mat m(h, w, CV_8UC3);
    cv::RNG rng(variant + 1);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), w / 40.0);
    cv::normalize(m, m, 0, 255, cv::NORM_MINMAX);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const fs::path dir = argv[1];
    const int w = 640, h = 480;
    cv::VideoWriter vw((dir / "cam.avi").string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                       cv::Size(w, h));
    if (!vw.isOpened()) return 1;
    const cv::Mat base = scene(w, h, 0);
    for (int i = 0; i < 300; ++i) {
        cv::Mat f = base.clone();
        cv::circle(f, cv::Point(w / 2 + (i % 20) * 3, h / 2), h / 6, cv::Scalar(40, 80, 200), -1);
        vw.write(f);
    }
    if (argc > 2 && std::string(argv[2]) == "--references") {
        fs::create_directories(dir / "captured_frames");
        cv::imwrite((dir / "captured_frames/good_posture_frame_0.png").string(), scene(w, h, 0));
        for (int i = 0; i < 5; ++i)
            cv::imwrite(
                (dir / ("captured_frames/bad_posture_frame_" + std::to_string(i) + ".png")).string(),
                scene(w, h, 10 + i));
    }
    return 0;
}
