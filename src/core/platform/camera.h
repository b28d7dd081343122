#pragma once
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace stavora {

// One open camera handle (a device, a video file, an image sequence or a stream).
class Camera {
  public:
    virtual ~Camera() = default;
    virtual bool is_opened() const = 0;
    // Reads the next frame (BGR, 8-bit, 3 channels). false when no frame came.
    virtual bool read(cv::Mat& frame) = 0;
    virtual void release() = 0;
};

class CameraFactory {
  public:
    virtual ~CameraFactory() = default;
    // Never null: a camera that did not open reports is_opened() false and delivers nothing.
    virtual std::unique_ptr<Camera> open(int index) = 0;
    // How many camera positions the settings name (up to the last entry that is not empty);
    // 0 when the devices are used as they are numbered.
    virtual int configured_cameras() const { return 0; }
};

// Opens cameras through cv::VideoCapture. Index i opens device i unless `sources`
// maps it to something else: a device number, a video file, an image-sequence
// pattern ("dir/%03d.png") or a stream address. File sources loop at their end.
class OpenCvCameraFactory : public CameraFactory {
  public:
    explicit OpenCvCameraFactory(std::vector<std::string> sources = {});
    std::unique_ptr<Camera> open(int index) override;
    int configured_cameras() const override;
    // Splits a STAVORA_CAMERA_SOURCES value ("a;b;c") into its entries.
    static std::vector<std::string> parse_sources(const std::string& value);

  private:
    std::vector<std::string> sources_;
};

}  // namespace stavora
