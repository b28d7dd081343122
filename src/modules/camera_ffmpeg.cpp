// The camera adapter for video files, image sequences and streams, straight over FFmpeg's
// demuxers and decoders. OpenCV's video module would bring GStreamer, the picture codecs and
// their libraries (some 160, over 30 MB resident) for the same decoder; this module brings
// only FFmpeg's. Devices are read through FFmpeg's v4l2 input as well, with libavdevice loaded
// at the first device open; the OpenCV adapter (camera_opencv.cpp) is only the fallback for a
// device this one cannot read.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/version.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "core/platform/camera.h"
#include "core/platform/device_capture.h"

namespace stavora {
namespace {

class FfmpegCamera : public Camera {
  public:
    FfmpegCamera(const char* source, bool loops)
        : loops_(loops), live_(source && std::strstr(source, "://")) {
        if (source && *source) opened_ = open(source, nullptr, nullptr) == 0;
        if (!opened_) release();
    }
    // A device through the given input format with its options; error() tells why not.
    FfmpegCamera(const char* source, const AVInputFormat* input, AVDictionary** options)
        : live_(true) {
        error_ = open(source, input, options);
        opened_ = error_ == 0;
        if (!opened_) release();
    }
    ~FfmpegCamera() override { release(); }

    bool is_opened() const override { return opened_; }
    // The open's failure as an AVERROR (0 when it opened).
    int error() const { return error_; }

    bool read(cv::Mat& frame) override { return decode() && to_bgr(frame); }

    bool read_frame(Frame& frame) override {
        if (!decode()) return false;
        if (planes(frame)) return true;
        frame.y.release();
        return to_bgr(frame.bgr);
    }

    double frames_per_second() const override {
        if (!opened_ || live_) return 0.0;
        const AVRational r = format_->streams[stream_]->avg_frame_rate;
        return r.num > 0 && r.den > 0 ? av_q2d(r) : 0.0;
    }
    bool paced_by_source() const override { return live_; }

    void release() override {
        opened_ = false;
        if (sws_) sws_freeContext(sws_);
        sws_ = nullptr;
        av_frame_free(&decoded_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        if (format_) avformat_close_input(&format_);
    }

  private:
    using Clock = std::chrono::steady_clock;
    // A stream that stops answering ends the open or the read after this long, as OpenCV's
    // reader does, instead of holding the run's thread for good.
    static constexpr std::chrono::seconds kPatience{30};

    static int interrupted(void* self) {
        return Clock::now() > static_cast<FfmpegCamera*>(self)->deadline_ ? 1 : 0;
    }

    // 0, or the AVERROR that ended the open.
    int open(const char* source, const AVInputFormat* input, AVDictionary** options) {
        // Streams need the network layer; files and sequences do not mind it.
        static const int network = avformat_network_init();
        (void)network;
        av_log_set_level(AV_LOG_QUIET);
        format_ = avformat_alloc_context();
        if (!format_) return AVERROR(ENOMEM);
        format_->interrupt_callback = {&FfmpegCamera::interrupted, this};
        deadline_ = Clock::now() + kPatience;
        if (const int e = avformat_open_input(&format_, source, input, options); e < 0) return e;
        if (const int e = avformat_find_stream_info(format_, nullptr); e < 0) return e;
        const AVCodec* decoder = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream_ < 0 || !decoder) return AVERROR_DECODER_NOT_FOUND;
        codec_ = avcodec_alloc_context3(decoder);
        if (!codec_) return AVERROR(ENOMEM);
        if (const int e =
                avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar);
            e < 0)
            return e;
        // Camera-sized frames at camera rate: one decoder thread, no hand-over per frame.
        codec_->thread_count = 1;
        if (const int e = avcodec_open2(codec_, decoder, nullptr); e < 0) return e;
        packet_ = av_packet_alloc();
        decoded_ = av_frame_alloc();
        return packet_ && decoded_ ? 0 : AVERROR(ENOMEM);
    }

    // The next frame into `decoded_`; a file that ended starts again from its first frame.
    bool decode() {
        if (!opened_) return false;
        if (next()) return true;
        return loops_ && rewind() && next();
    }

    // The next decoded frame; false at the end or on an error.
    bool next() {
        deadline_ = Clock::now() + kPatience;
        for (;;) {
            const int got = avcodec_receive_frame(codec_, decoded_);
            if (got == 0) return decoded_->width > 0 && decoded_->height > 0;
            if (got != AVERROR(EAGAIN)) return false;  // drained or broken
            if (av_read_frame(format_, packet_) < 0) {
                // The end: let the decoder give what it still holds.
                if (avcodec_send_packet(codec_, nullptr) < 0) return false;
                continue;
            }
            const bool ours = packet_->stream_index == stream_;
            const int sent = ours ? avcodec_send_packet(codec_, packet_) : 0;
            av_packet_unref(packet_);
            if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
        }
    }

    bool rewind() {
        if (av_seek_frame(format_, stream_,
                          format_->streams[stream_]->start_time == AV_NOPTS_VALUE
                              ? 0
                              : format_->streams[stream_]->start_time,
                          AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) < 0)
            return false;
        avcodec_flush_buffers(codec_);
        return true;
    }

    // The decoder's planes as they are, for the planar 8-bit formats; false for any other.
    bool planes(Frame& frame) const {
        const int format = decoded_->format;
        int shift_x = 0, shift_y = 0;
        bool full = false;
        switch (format) {
            case AV_PIX_FMT_YUVJ420P:
                full = true;
                [[fallthrough]];
            case AV_PIX_FMT_YUV420P:
                shift_x = shift_y = 1;
                break;
            case AV_PIX_FMT_YUVJ422P:
                full = true;
                [[fallthrough]];
            case AV_PIX_FMT_YUV422P:
                shift_x = 1;
                break;
            case AV_PIX_FMT_YUVJ444P:
                full = true;
                [[fallthrough]];
            case AV_PIX_FMT_YUV444P:
                break;
            default:
                return false;
        }
        const int w = decoded_->width, h = decoded_->height;
        const int cw = (w + (1 << shift_x) - 1) >> shift_x,
                  ch = (h + (1 << shift_y) - 1) >> shift_y;
        auto plane = [&](int i, int pw, int ph) {
            return cv::Mat(ph, pw, CV_8UC1, decoded_->data[i],
                           static_cast<std::size_t>(decoded_->linesize[i]));
        };
        frame.y = plane(0, w, h);
        frame.cb = plane(1, cw, ch);
        frame.cr = plane(2, cw, ch);
        frame.full_range = full || decoded_->color_range == AVCOL_RANGE_JPEG;
        frame.bgr.release();
        return true;
    }

    bool to_bgr(cv::Mat& frame) {
        const int w = decoded_->width, h = decoded_->height;
        // The scaler OpenCV's own FFmpeg reader uses, so the pixels are the same as its. Made
        // again only when the picture changes: the cached lookup rebuilds it for every frame
        // of full-range formats, which it stores under another name.
        const int format = decoded_->format;
        if (!sws_ || w != sws_w_ || h != sws_h_ || format != sws_format_) {
            sws_ = sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(format), w, h,
                                        AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
            sws_w_ = w, sws_h_ = h, sws_format_ = format;
        }
        if (!sws_) return false;
        frame.create(h, w, CV_8UC3);
        uint8_t* dst[4] = {frame.data, nullptr, nullptr, nullptr};
        int dst_step[4] = {static_cast<int>(frame.step), 0, 0, 0};
        sws_scale(sws_, decoded_->data, decoded_->linesize, 0, h, dst, dst_step);
        return true;
    }

    bool loops_ = false;
    bool live_ = false;  // a device or a stream: reads wait for its frames
    bool opened_ = false;
    int error_ = 0;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* decoded_ = nullptr;
    SwsContext* sws_ = nullptr;
    int sws_w_ = 0, sws_h_ = 0, sws_format_ = -1;  // what sws_ was made for
    int stream_ = -1;
    Clock::time_point deadline_{};
};

// What the device offers, from its driver: the formats FFmpeg's v4l2 input reads by name.
std::vector<DeviceOffer> device_offers(int fd) {
    std::vector<DeviceOffer> offers;
    v4l2_fmtdesc format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (format.index = 0; ioctl(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
        const char* name = format.pixelformat == V4L2_PIX_FMT_MJPEG  ? "mjpeg"
                           : format.pixelformat == V4L2_PIX_FMT_YUYV ? "yuyv422"
                                                                     : nullptr;
        if (!name) continue;
        v4l2_frmsizeenum size{};
        size.pixel_format = format.pixelformat;
        for (size.index = 0; ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index)
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE)
                offers.push_back({name, static_cast<int>(size.discrete.width),
                                  static_cast<int>(size.discrete.height)});
    }
    return offers;
}

// FFmpeg's v4l2 input, from libavdevice loaded at the first device open (it brings its own
// libraries, which a session of files never needs). Null when it is not there.
const AVInputFormat* v4l2_input() {
    static const AVInputFormat* input = []() -> const AVInputFormat* {
        const std::string name = "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR);
        void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto register_all =
            lib ? reinterpret_cast<void (*)()>(dlsym(lib, "avdevice_register_all")) : nullptr;
        if (!register_all) return nullptr;
        register_all();
        return av_find_input_format("video4linux2");
    }();
    return input;
}

constexpr int kWantWidth = 640, kWantHeight = 480;

Camera* open_device(int device, DeviceOpen& outcome) {
    const std::string path = device_path(device);
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        outcome = device_open_outcome(errno);
        return nullptr;
    }
    const DeviceChoice choice = choose_device_capture(device_offers(fd), kWantWidth, kWantHeight);
    ::close(fd);
    const AVInputFormat* input = v4l2_input();
    if (!input) {
        outcome = DeviceOpen::Unsupported;
        return nullptr;
    }
    AVDictionary* options = nullptr;
    if (!choice.format.empty()) {
        av_dict_set(&options, "input_format", choice.format.c_str(), 0);
        const std::string size = std::to_string(choice.width) + "x" + std::to_string(choice.height);
        av_dict_set(&options, "video_size", size.c_str(), 0);
    }
    auto* cam = new FfmpegCamera(path.c_str(), input, &options);
    av_dict_free(&options);
    if (cam->is_opened()) {
        outcome = DeviceOpen::Opened;
        return cam;
    }
    const int error = cam->error();
    delete cam;
    outcome = error < 0 ? device_open_outcome(AVUNERROR(error)) : DeviceOpen::Unsupported;
    if (outcome == DeviceOpen::Opened) outcome = DeviceOpen::Unsupported;
    return nullptr;
}

}  // namespace
}  // namespace stavora

extern "C" __attribute__((visibility("default"))) stavora::Camera* stavora_open_camera(
    const char* source, int device, int loops) {
    if (device >= 0) return nullptr;  // devices come through stavora_open_device
    try {
        return new stavora::FfmpegCamera(source, loops != 0);
    } catch (...) {
        return nullptr;
    }
}

// A video device; `outcome` is a stavora::DeviceOpen saying how the open ended.
extern "C" __attribute__((visibility("default"))) stavora::Camera* stavora_open_device(
    int device, int* outcome) {
    stavora::DeviceOpen result = stavora::DeviceOpen::Unsupported;
    stavora::Camera* cam = nullptr;
    try {
        cam = stavora::open_device(device, result);
    } catch (...) {
        cam = nullptr;
    }
    if (outcome) *outcome = static_cast<int>(result);
    return cam;
}
