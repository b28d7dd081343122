#pragma once
#include <string>
#include <vector>

namespace stavora {

// What a video device offers, as its driver lists it: a picture format by FFmpeg's name
// ("mjpeg", "yuyv422", ...) at one frame size.
struct DeviceOffer {
    std::string format;
    int width = 0;
    int height = 0;
};

// What to ask the device for; an empty format leaves the choice to its driver.
struct DeviceChoice {
    std::string format;
    int width = 0;
    int height = 0;
    bool operator==(const DeviceChoice&) const = default;
};

// MJPEG before YUYV at the asked size (compressed frames cost the bus and the driver less);
// without the asked size, the smallest larger one, MJPEG again first; otherwise the driver's
// own choice.
DeviceChoice choose_device_capture(const std::vector<DeviceOffer>& offers, int want_width,
                                   int want_height);

// How the open of a device ended, from the error its open gave (an errno value, 0 when it
// opened). Only Unsupported lets another reader try the same device.
enum class DeviceOpen { Opened, Missing, Busy, Refused, Unsupported };
DeviceOpen device_open_outcome(int error);

// /dev/video<index>.
std::string device_path(int index);

}  // namespace stavora
