/*
 * Turns the formats and sizes a driver lists into the single request to make of the device, and
 * sorts the errno of an open into an outcome. choose_device_capture searches the list once per
 * format through best_of, then weighs the two results against each other. The functions keep no
 * state and touch no device.
 */
#include "core/platform/device_capture.h"

#include <cerrno>
#include <climits>

namespace stavora {
namespace {

// The offer of this format at the asked size, else its smallest larger one; null if none.
const DeviceOffer* best_of(const std::vector<DeviceOffer>& offers, const std::string& format,
                           int want_width, int want_height) {
    const DeviceOffer* best = nullptr;
    long best_area = LONG_MAX;
    for (const DeviceOffer& o : offers) {
        // Too small in either dimension is out: for 1280x720, an offer of 1920x480 is skipped
        // although it is wide enough.
        if (o.format != format || o.width < want_width || o.height < want_height) continue;
        if (o.width == want_width && o.height == want_height) return &o;
        const long area = static_cast<long>(o.width) * o.height;
        if (area < best_area) best = &o, best_area = area;
    }
    return best;
}

bool exact(const DeviceOffer* o, int w, int h) { return o && o->width == w && o->height == h; }

}  // namespace

DeviceChoice choose_device_capture(const std::vector<DeviceOffer>& offers, int want_width,
                                   int want_height) {
    const DeviceOffer* mjpeg = best_of(offers, "mjpeg", want_width, want_height);
    const DeviceOffer* yuyv = best_of(offers, "yuyv422", want_width, want_height);
    const DeviceOffer* pick = nullptr;
    // An exact size outranks the format: asked for 1280x720, with mjpeg only at 1920x1080 and
    // yuyv422 at 1280x720, yuyv422 is picked.
    if (exact(mjpeg, want_width, want_height))
        pick = mjpeg;
    else if (exact(yuyv, want_width, want_height))
        pick = yuyv;
    else
        pick = mjpeg ? mjpeg : yuyv;
    if (!pick) return {};
    return {pick->format, pick->width, pick->height};
}

DeviceOpen device_open_outcome(int error) {
    switch (error) {
        case 0:
            return DeviceOpen::Opened;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return DeviceOpen::Missing;
        case EBUSY:
            return DeviceOpen::Busy;
        case EACCES:
        case EPERM:
            return DeviceOpen::Refused;
        default:
            return DeviceOpen::Unsupported;
    }
}

std::string device_path(int index) { return "/dev/video" + std::to_string(index); }

}  // namespace stavora
