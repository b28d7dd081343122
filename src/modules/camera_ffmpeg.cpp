// The camera adapter for video files, image sequences and streams, straight over FFmpeg's
// demuxers and decoders. OpenCV's video module would bring GStreamer, the picture codecs and
// their libraries (some 160, over 30 MB resident) for the same decoder; this module brings
// only FFmpeg's. Devices go through the OpenCV adapter (camera_opencv.cpp).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <chrono>

#include "core/platform/camera.h"

namespace stavora {
namespace {

class FfmpegCamera : public Camera {
  public:
    FfmpegCamera(const char* source, bool loops) : loops_(loops) {
        if (source && *source) opened_ = open(source);
        if (!opened_) release();
    }
    ~FfmpegCamera() override { release(); }

    bool is_opened() const override { return opened_; }

    bool read(cv::Mat& frame) override {
        if (!opened_) return false;
        if (next(frame)) return true;
        if (!loops_ || !rewind()) return false;
        // A file that ended starts again from its first frame.
        return next(frame);
    }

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

    bool open(const char* source) {
        // Streams need the network layer; files and sequences do not mind it.
        static const int network = avformat_network_init();
        (void)network;
        av_log_set_level(AV_LOG_QUIET);
        format_ = avformat_alloc_context();
        if (!format_) return false;
        format_->interrupt_callback = {&FfmpegCamera::interrupted, this};
        deadline_ = Clock::now() + kPatience;
        if (avformat_open_input(&format_, source, nullptr, nullptr) < 0) return false;
        if (avformat_find_stream_info(format_, nullptr) < 0) return false;
        const AVCodec* decoder = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream_ < 0 || !decoder) return false;
        codec_ = avcodec_alloc_context3(decoder);
        if (!codec_) return false;
        if (avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) < 0)
            return false;
        // Camera-sized frames at camera rate: one decoder thread, no hand-over per frame.
        codec_->thread_count = 1;
        if (avcodec_open2(codec_, decoder, nullptr) < 0) return false;
        packet_ = av_packet_alloc();
        decoded_ = av_frame_alloc();
        return packet_ && decoded_;
    }

    // The next decoded frame as BGR; false at the end or on an error.
    bool next(cv::Mat& frame) {
        deadline_ = Clock::now() + kPatience;
        for (;;) {
            const int got = avcodec_receive_frame(codec_, decoded_);
            if (got == 0) return to_bgr(frame);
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

    bool to_bgr(cv::Mat& frame) {
        const int w = decoded_->width, h = decoded_->height;
        if (w <= 0 || h <= 0) return false;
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
        av_frame_unref(decoded_);
        return true;
    }

    bool loops_ = false;
    bool opened_ = false;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* decoded_ = nullptr;
    SwsContext* sws_ = nullptr;
    int sws_w_ = 0, sws_h_ = 0, sws_format_ = -1;  // what sws_ was made for
    int stream_ = -1;
    Clock::time_point deadline_{};
};

}  // namespace
}  // namespace stavora

extern "C" __attribute__((visibility("default"))) stavora::Camera* stavora_open_camera(
    const char* source, int device, int loops) {
    if (device >= 0) return nullptr;  // devices are the OpenCV adapter's
    try {
        return new stavora::FfmpegCamera(source, loops != 0);
    } catch (...) {
        return nullptr;
    }
}
