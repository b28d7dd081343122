// Writes app_bench's inputs into a folder: cam.avi (ten seconds of a 640x480 30 fps MJPG clip,
// a still scene with a moving disc) and, with --references, one good and five bad reference
// pictures in captured_frames/. A program of its own so that app_bench links only what the
// application links: OpenCV's video and picture modules would add their libraries to the
// figures.
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "../support/scene_clip.h"

namespace fs = std::filesystem;

using stavora::bench::scene;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const fs::path dir = argv[1];
    const int w = 640, h = 480;
    if (!stavora::bench::write_clip(dir / "cam.avi", w, h, 300)) return 1;
    if (argc > 2 && std::string(argv[2]) == "--references") {
        fs::create_directories(dir / "captured_frames");
        cv::imwrite((dir / "captured_frames/good_posture_frame_0.png").string(), scene(w, h, 0));
        for (int i = 0; i < 5; ++i)
            cv::imwrite((dir / ("captured_frames/bad_posture_frame_" + std::to_string(i) + ".png"))
                            .string(),
                        scene(w, h, 10 + i));
    }
    return 0;
}
