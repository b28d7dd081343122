#pragma once
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace stavora {

// A frame as the reader gives it: the decoder's own Y, Cb and Cr planes, or BGR (a reader
// that has no planes to give, such as OpenCV's). Monitoring takes its grey and its preview
// from the planes, without a BGR picture of every frame.
struct Frame {
    // 8-bit planes; the chroma ones halved across (4:2:2) or both ways (4:2:0), or full size.
    // Views of the reader's memory, valid until its next read.
    cv::Mat y, cb, cr;
    bool full_range = false;  // Y from 0 to 255 (JPEG) rather than from 16 to 235
    cv::Mat bgr;              // 8-bit, three channels, when there are no planes

    bool planar() const { return !y.empty(); }
    bool empty() const { return y.empty() && bgr.empty(); }
    cv::Size size() const { return planar() ? y.size() : bgr.size(); }
};

// One open camera handle (a device, a video file, an image sequence or a stream).
class Camera {
  public:
    virtual ~Camera() = default;
    virtual bool is_opened() const = 0;
    // Reads the next frame (BGR, 8-bit, 3 channels). false when no frame came.
    virtual bool read(cv::Mat& frame) = 0;
    // Reads the next frame as the decoder gives it (planes where it has them); by default BGR.
    virtual bool read_frame(Frame& frame) {
        frame.y.release();
        return read(frame.bgr);
    }
    // Frames a second a file is meant to be shown at; 0 when it does not say.
    virtual double frames_per_second() const { return 0.0; }
    // A read waits for the source's next frame (a device, a stream): it sets its own pace.
    virtual bool paced_by_source() const { return false; }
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
