/*
 * Makes the test images: a person is cut out of a photograph, laid over a background in a given
 * pose, and the result is put under a light. load_cutout gives a colour image and a float alpha
 * from 0 to 1 of the same size; compose warps both with one matrix and blends them. apply_light
 * comes last, because it adds the sensor noise and rounds to 8 bits. Poses, lights and noise draw
 * on the caller's cv::RNG, so both its state and the order of the draws decide the image.
 */
#include "scenes.h"

#include <cmath>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace accuracy {
namespace {

const std::string kSkimage = "usr/lib/python3/dist-packages/skimage/data/";
const std::string kOpencvHtml = "usr/share/doc/opencv-doc/opencv4/html/";
const std::string kOpencvData = "usr/share/doc/opencv-doc/examples/data/";

// Rows repeated under a head-and-shoulders photo: enough for the largest slouch.
constexpr int kTorsoRows = 700;
// The camera's own noise, on every frame and reference.
constexpr double kSensorSigma = 2.0;

cv::Mat read_colour(const std::string& path) {
    cv::Mat m = cv::imread(path, cv::IMREAD_COLOR);
    if (m.empty()) throw std::runtime_error("cannot read " + path);
    return m;
}

// Foreground by GrabCut from the photo's rectangle and sure parts; of its blobs only those
// that hold a sure part (stray bits of background go), edges smoothed.
cv::Mat cut_out(const cv::Mat& bgr, const PersonPhoto& photo) {
    const cv::Rect all({}, bgr.size());
    cv::Mat mask(bgr.size(), CV_8U, cv::Scalar(cv::GC_BGD)), bgd, fgd;
    // Pixels outside the rectangle stay certain background. The sure parts are written after this
    // line, or it would turn them back into probable ones. Clipping with all allows rectangles
    // that reach past the photo.
    mask(photo.grabcut & all).setTo(cv::GC_PR_FGD);
    for (const auto& r : photo.sure) mask(r & all).setTo(cv::GC_FGD);
    cv::grabCut(bgr, mask, photo.grabcut, bgd, fgd, 6, cv::GC_INIT_WITH_MASK);
    cv::Mat fg = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
    const cv::Mat k = cv::getStructuringElement(cv::MORPH_ELLIPSE, {7, 7});
    // Opening removes specks smaller than the 7 px ellipse, then closing fills small gaps. The
    // other way round, closing could first join specks to the person.
    cv::morphologyEx(fg, fg, cv::MORPH_OPEN, k);
    cv::morphologyEx(fg, fg, cv::MORPH_CLOSE, k);
    cv::Mat labels, keep = cv::Mat::zeros(fg.size(), CV_8U);
    const int n = cv::connectedComponents(fg, labels);
    std::vector<bool> held(n, false);
    for (const auto& r : photo.sure)
        for (int y = r.y; y < r.br().y && y < fg.rows; ++y)
            for (int x = r.x; x < r.br().x && x < fg.cols; ++x) held[labels.at<int>(y, x)] = true;
    // Label 0 is the background of connectedComponents, so it is passed over even if a sure part
    // touches a hole in the mask.
    for (int i = 1; i < n; ++i)
        if (held[i]) keep.setTo(255, labels == i);
    return keep;
}

// Photo point -> frame point: rotate by `angle`, scale by `s` about `from`, land on `to`.
cv::Mat affine(cv::Point2f from, cv::Point2f to, double s, double angle_deg) {
    const double a = angle_deg * CV_PI / 180.0, c = s * std::cos(a), n = s * std::sin(a);
    cv::Mat m = (cv::Mat_<double>(2, 3) << c, n, 0, -n, c, 0);
    // The shift is chosen so that from lands exactly on to. With angle 0, scale 2, from (10, 20)
    // and to (100, 50) it is (80, 10). A positive angle turns counterclockwise on screen.
    m.at<double>(0, 2) = to.x - (c * from.x + n * from.y);
    m.at<double>(1, 2) = to.y - (-n * from.x + c * from.y);
    return m;
}

// `over` with `alpha` onto `under`, all of one size.
cv::Mat blend(const cv::Mat& under, const cv::Mat& over, const cv::Mat& alpha) {
    cv::Mat u, o, a3;
    under.convertTo(u, CV_32FC3);
    over.convertTo(o, CV_32FC3);
    cv::merge(std::vector<cv::Mat>{alpha, alpha, alpha}, a3);
    // Alpha 0 keeps the background and 1 takes the person: 100 under 200 at alpha 0.25 gives 125.
    cv::Mat out = u + a3.mul(o - u);
    out.convertTo(out, CV_8UC3);
    return out;
}

void add_noise(cv::Mat& f32, double sigma, cv::RNG& rng) {
    cv::Mat noise(f32.size(), CV_32FC3);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    f32 += noise;
}

// A shadow over one half (which one by chance), with a soft edge across the middle.
void add_shadow(cv::Mat& f32, cv::RNG& rng) {
    const bool left = rng.uniform(0, 2) == 0;
    cv::Mat gain(1, f32.cols, CV_32FC3);
    for (int x = 0; x < f32.cols; ++x) {
        // Runs from 0 to 1 over the middle 100 columns. In a frame 640 wide with the shadow on the
        // left, the gain is 0.35 up to x = 270, 0.675 at 320 and 1 from 370 on.
        const float t = std::clamp((x - (f32.cols / 2.0f - 50)) / 100.0f, 0.0f, 1.0f);
        const float g = 1.0f - 0.65f * (left ? 1.0f - t : t);
        gain.at<cv::Vec3f>(0, x) = {g, g, g};
    }
    for (int y = 0; y < f32.rows; ++y) f32.row(y) = f32.row(y).mul(gain);
}

// A lamp's hot spot: a bright round glow in the upper part of the frame.
void add_lamp(cv::Mat& f32, cv::RNG& rng) {
    const float cx = rng.uniform(80.f, 560.f), cy = rng.uniform(30.f, 240.f);
    const float sigma = rng.uniform(70.f, 110.f);
    for (int y = 0; y < f32.rows; ++y)
        for (int x = 0; x < f32.cols; ++x) {
            const float r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            // Adds 150 at the centre and about 91 at a distance of sigma. Sums above 255 are cut
            // off later, in apply_light.
            const float add = 150.f * std::exp(-r2 / (2 * sigma * sigma));
            f32.at<cv::Vec3f>(y, x) += cv::Vec3f(add, add, add);
        }
}

}  // namespace

// These names label the result tables and the dumped files. Their numbers repeat those in
// apply_light, so change both together.
const char* light_name(Light light) {
    switch (light) {
        case Light::Plain:
            return "plain";
        case Light::Dim:
            return "dim x0.5";
        case Light::Bright:
            return "bright x1.4+20";
        case Light::Gamma:
            return "gamma 1.8";
        case Light::Warm:
            return "warm cast";
        case Light::Cold:
            return "cold cast";
        case Light::Shadow:
            return "half shadow";
        case Light::Lamp:
            return "lamp hot spot";
        case Light::Noise:
            return "noise s12";
    }
    return "?";
}

// Rectangles are x, y, width, height in photo pixels: first the area GrabCut may search, then the
// parts that surely belong to the person. The last two values are the face's centre and width,
// which compose uses for placing and scaling.
std::vector<PersonPhoto> people() {
    return {
        {"plain (white T-shirt)",
         kOpencvHtml + "227943776_1.jpg",
         {10, 10, 414, 424},
         {{150, 110, 100, 140}, {90, 300, 260, 134}},
         {203, 186},
         183},
        {"patterned (jacket, dotted shirt)",
         kOpencvHtml + "230501201_1.jpg",
         {5, 60, 574, 764},
         {{200, 180, 220, 380}, {60, 680, 460, 144}},
         {300, 398},
         330},
        {"detailed (space suit)",
         kSkimage + "astronaut.png",
         {20, 5, 390, 507},
         {{185, 50, 80, 120}, {175, 160, 110, 60}, {60, 250, 250, 200}},
         {224, 113},
         97},
    };
}

// load_cutout compares this name to decide against extending the body, so the two strings must
// stay equal.
PersonPhoto passer_by() {
    return {"passer-by",         kOpencvData + "messi5.jpg",
            {100, 50, 430, 290}, {{232, 70, 36, 45}, {240, 110, 60, 110}},
            {245, 92},           30};
}

std::vector<BackgroundPhoto> backgrounds() {
    return {
        {"room", kOpencvData + "rubberwhale1.png"},
        {"brick wall", kSkimage + "brick.png"},
        {"gravel", kSkimage + "gravel.png"},
        {"foliage", kSkimage + "grass.png"},
    };
}

Cutout load_cutout(const std::string& photo_dir, const PersonPhoto& photo,
                   const std::string& mask_dir) {
    Cutout c{photo, read_colour(photo_dir + "/" + photo.file), {}};
    std::string stem = std::filesystem::path(photo.file).stem().string();
    const std::string mask_path = mask_dir + "/" + stem + ".mask.png";
    cv::Mat mask = cv::imread(mask_path, cv::IMREAD_GRAYSCALE);
    // A missing mask file loads as an empty image, whose size differs from the photo's, so one
    // test covers both a first run and a mask of the wrong size. A stored mask of the right size
    // is used as it is: delete it after changing a rectangle in people().
    if (mask.size() != c.bgr.size()) {
        mask = cut_out(c.bgr, photo);
        std::filesystem::create_directories(mask_dir);
        cv::imwrite(mask_path, mask);
    }
    mask.convertTo(c.alpha, CV_32F, 1.0 / 255);
    cv::GaussianBlur(c.alpha, c.alpha, {0, 0}, 1.2);
    const bool torso = photo.name != "passer-by";
    if (torso) {
        // Repeats the last row downwards, so the body still reaches the frame's bottom when it is
        // moved or tilted. Rows are added below only, which leaves the face coordinates valid.
        cv::copyMakeBorder(c.bgr, c.bgr, 0, kTorsoRows, 0, 0, cv::BORDER_REPLICATE);
        cv::copyMakeBorder(c.alpha, c.alpha, 0, kTorsoRows, 0, 0, cv::BORDER_REPLICATE);
    }
    return c;
}

cv::Mat load_background(const std::string& photo_dir, const BackgroundPhoto& photo) {
    cv::Mat m = read_colour(photo_dir + "/" + photo.file);
    // The larger ratio makes the photo cover the frame; the excess is cropped evenly. For a 640 by
    // 480 frame, a 512 by 512 photo is scaled by 1.25 to 640 by 640 and loses 80 rows at top and
    // bottom.
    const double s = std::max(double(kWidth) / m.cols, double(kHeight) / m.rows);
    cv::resize(m, m, {}, s, s, s < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
    return m(cv::Rect((m.cols - kWidth) / 2, (m.rows - kHeight) / 2, kWidth, kHeight)).clone();
}

cv::Mat compose(const cv::Mat& background, const Cutout& person, const Pose& pose, float face_width,
                cv::Point2f face_at) {
    const double base = face_width / person.photo.face_width;
    cv::Point2f from = person.photo.face, to = face_at + cv::Point2f(pose.dx, pose.dy);
    if (pose.from_base) {  // the frame's bottom below the face, in the reference pose
        // Moves the pivot from the face to the photo point that lies on the frame's bottom edge.
        // With a height of 480, the face at y 200 and a base of 2, that is 140 photo pixels below
        // the face.
        from.y += float((kHeight - face_at.y) / base);
        to = {face_at.x + pose.dx, float(kHeight) + pose.dy};
    }
    const cv::Mat m = affine(from, to, base * pose.scale, pose.angle);
    cv::Mat bgr, alpha;
    cv::warpAffine(person.bgr, bgr, m, background.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    // Outside the photo alpha becomes 0, so the background shows there. Colour and alpha must
    // share the matrix, or the outline would slip off the person.
    cv::warpAffine(person.alpha, alpha, m, background.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   0);
    return blend(background, bgr, alpha);
}

cv::Mat add_passer_by(const cv::Mat& background, const Cutout& passer, cv::RNG& rng) {
    const bool left = rng.uniform(0, 2) == 0;
    const float x = left ? rng.uniform(60.f, 190.f) : rng.uniform(450.f, 580.f);
    const float size = rng.uniform(26.f, 36.f);
    return compose(background, passer, {}, size, {x, rng.uniform(110.f, 170.f)});
}

cv::Mat apply_light(const cv::Mat& frame, Light light, cv::RNG& rng) {
    cv::Mat f;
    frame.convertTo(f, CV_32FC3);
    switch (light) {
        case Light::Plain:
            break;
        case Light::Dim:
            f *= 0.5;
            break;
        case Light::Bright:
            f = f * 1.4 + cv::Scalar::all(20);
            break;
        case Light::Gamma:
            cv::pow(f / 255.0, 1.8, f);
            f *= 255.0;
            break;
        case Light::Warm:
            // Channels are in the order blue, green, red: a grey of 100 becomes 80, 100, 140 once
            // the offsets are added.
            cv::multiply(f, cv::Scalar(0.8, 0.95, 1.15), f);
            f += cv::Scalar(0, 5, 25);
            break;
        case Light::Cold:
            cv::multiply(f, cv::Scalar(1.15, 0.95, 0.8), f);
            f += cv::Scalar(25, 5, 0);
            break;
        case Light::Shadow:
            add_shadow(f, rng);
            break;
        case Light::Lamp:
            add_lamp(f, rng);
            break;
        case Light::Noise:
            add_noise(f, 12.0, rng);
            break;
    }
    // Added after the light, so its strength does not change with a dimmer or brighter scene.
    // Plain frames get it too, which makes repeated shots of one pose differ.
    add_noise(f, kSensorSigma, rng);
    cv::Mat out;
    f.convertTo(out, CV_8UC3);  // saturating
    return out;
}

}  // namespace accuracy
