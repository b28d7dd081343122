// How often each way of judging posture is right, on scenes composed from photographs.
//   accuracy_bench --photos FOLDER [--masks FOLDER] [--per N] [--seed S] [--only NAME]
//                  [--dump FOLDER]
// FOLDER holds the unpacked packages (bench/accuracy/run.sh fetches them). --masks is where
// the GrabCut masks are kept between runs (default: FOLDER/masks); --per is the number of
// frames per condition and scene (6); --dump writes the first two frames of every condition and
// scene, and the references, as PNG files to look at; --only keeps the methods whose name
// holds NAME (and the described one).
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "methods.h"
#include "scenes.h"

using namespace accuracy;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string photos, masks, dump, only;
    // parse raises this to at least 2, so the conditions that alternate good and slouching frames
    // get one of both.
    int per = 6;
    unsigned seed = 1;
};

enum class Kind { Good, Slouch, Lean, Lit, Passer, Empty };
struct Condition {
    std::string name;
    Kind kind;
    Light light = Light::Plain;
};

// The position in this list is the index into Entry::by_condition, so it must come out the same on
// every call. The empty room has to stay last, because print_summary reads it with back(). The
// index also enters the frame seed in run_scene, so inserting a condition changes the random
// frames of those after it.
std::vector<Condition> conditions() {
    std::vector<Condition> c = {
        {"good", Kind::Good}, {"slouch", Kind::Slouch}, {"lean", Kind::Lean}};
    for (Light l : {Light::Dim, Light::Bright, Light::Gamma, Light::Warm, Light::Cold,
                    Light::Shadow, Light::Lamp, Light::Noise})
        c.push_back({std::string("light: ") + light_name(l), Kind::Lit, l});
    c.push_back({"passer-by", Kind::Passer});
    c.push_back({"empty room", Kind::Empty});
    return c;
}

// Small movements that still count as good. The braces evaluate the draws from left to right, so
// reordering them changes the frames a seed gives.
Pose good_pose(cv::RNG& r) {
    return {r.uniform(-20.f, 20.f), r.uniform(-8.f, 8.f), r.uniform(0.95f, 1.05f),
            r.uniform(-5.f, 5.f)};
}
// The head drops 40 to 70 px (y grows downwards) and looks 8 to 18 percent larger. Both ranges lie
// clear of good_pose, which stops at 8 px and 5 percent, so no pose fits both labels.
Pose slouch_pose(cv::RNG& r) {
    return {r.uniform(-20.f, 20.f), r.uniform(40.f, 70.f), r.uniform(1.08f, 1.18f), 0};
}
// The integer draw is 0 or 1 and picks the side. The last field makes compose turn the body about
// a point at the frame's bottom instead of the face, so the head swings sideways.
Pose lean_pose(cv::RNG& r) {
    const float a = r.uniform(12.f, 20.f);
    return {0, 0, 1, r.uniform(0, 2) ? a : -a, true};
}

// One frame of a condition and what it should be called. Lights and passers-by alternate
// good and slouching frames; a lean is a bad posture.
struct Frame {
    cv::Mat image;
    Verdict expected;
};

Frame make_frame(const Condition& c, int i, const cv::Mat& bg, const Cutout& person,
                 const Cutout& passer, cv::RNG& rng) {
    if (c.kind == Kind::Empty) return {apply_light(bg, Light::Plain, rng), Verdict::Unknown};
    if (c.kind == Kind::Lean)
        return {apply_light(compose(bg, person, lean_pose(rng)), Light::Plain, rng), Verdict::Bad};
    // In the mixed conditions frames 0, 2, 4 are good and 1, 3, 5 slouch.
    const bool slouch = c.kind == Kind::Slouch || (c.kind != Kind::Good && i % 2 == 1);
    const Pose pose = slouch ? slouch_pose(rng) : good_pose(rng);
    // The passer-by goes into the background first, so the person composed afterwards covers them
    // where the two overlap.
    const cv::Mat under = c.kind == Kind::Passer ? add_passer_by(bg, passer, rng) : bg;
    return {apply_light(compose(under, person, pose), c.light, rng),
            slouch ? Verdict::Bad : Verdict::Good};
}

// References from still poses: the reference pose (and, for the three-frame set, the same
// 12 px to either side), and five slouches across the slouch range.
struct References {
    std::vector<cv::Mat> good1, good3, bad;
};

References make_references(const cv::Mat& bg, const Cutout& person, cv::RNG& rng) {
    References r;
    for (float dx : {0.f, -12.f, 12.f})
        r.good3.push_back(apply_light(compose(bg, person, {dx, 0, 1, 0}), Light::Plain, rng));
    // The loop starts with dx 0, so good3[0] is the centred pose. Using that very image leaves the
    // two extra views as the sole difference between the sets.
    r.good1 = {r.good3[0]};
    for (int k = 0; k < 5; ++k) {
        // Steps evenly across the range of slouch_pose: dy 40, 47.5, 55, 62.5, 70 with scale 1.08,
        // 1.105, 1.13, 1.155, 1.18. Leans get no reference, so that condition tests a bad posture
        // the methods were not shown.
        const Pose p{0, 40 + 7.5f * k, 1.08f + 0.025f * k, 0};
        r.bad.push_back(apply_light(compose(bg, person, p), Light::Plain, rng));
    }
    return r;
}

enum Outcome { kRight, kUnknown, kSwapped, kOutcomes };
// Equality is tested first, so Unknown for an empty room is right. Any posture named there counts
// as swapped, like good taken for bad.
Outcome outcome(Verdict expected, Verdict got) {
    if (got == expected) return kRight;
    return got == Verdict::Unknown ? kUnknown : kSwapped;
}

struct Tally {
    long n[kOutcomes] = {0, 0, 0};
    long total() const { return n[0] + n[1] + n[2]; }
    double pct(int o) const { return total() ? 100.0 * n[o] / total() : 0.0; }
    void add(const Tally& t) {
        for (int o = 0; o < kOutcomes; ++o) n[o] += t.n[o];
    }
};

// Resident memory of this process in kB, from the VmRSS line of Linux's /proc. Gives 0 if the line
// or the file cannot be read.
long rss_kb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long v = 0;
    while (in >> key) {
        if (key == "VmRSS:") return in >> v, v;
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

// A method under test with its running figures. make is kept apart from method so that warm_up can
// measure the memory construction takes; method is null until then. The unique_ptr makes an Entry
// move-only.
struct Entry {
    std::string label;
    std::function<std::unique_ptr<Method>()> make;
    bool three_good = false;
    std::unique_ptr<Method> method;
    // Indexed like conditions(); main sizes it before the first judge call.
    std::vector<Tally> by_condition;
    std::map<std::string, Tally> by_scene;
    double seconds = 0;
    long frames = 0;
    long rss_growth_kb = 0;
};

Entry entry(std::string label, std::function<std::unique_ptr<Method>()> make, bool three) {
    Entry e;
    e.label = std::move(label);
    e.make = std::move(make);
    e.three_good = three;
    return e;
}

// The blurred frames with their light flattened, and the thresholds that go with them.
BlurNearestParams flat() {
    BlurNearestParams p;
    p.flatten_sigma = 5;
    p.floor = 0.5;
    p.margin = 0.15;  // chosen on seed 7; the table's own run is seed 1
    return p;
}

// The first entry, described with one good reference, is the baseline: print_summary measures
// speed against it and print_scenes takes the scene names from it. Keep it in front.
std::vector<Entry> entries(const Options& o) {
    FaceBoxParams face;
    face.cascade = o.photos + "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
    std::vector<Entry> e;
    for (bool three : {false, true}) {
        const std::string tag = three ? ", 3 good refs" : "";
        e.push_back(entry(
            "described" + tag, [] { return described_method(); }, three));
        e.push_back(entry(
            "nearest" + tag, [] { return nearest_method(); }, three));
        e.push_back(entry(
            "blur-nearest" + tag, [] { return blur_nearest_method(); }, three));
        e.push_back(entry(
            "flat-nearest" + tag, [] { return blur_nearest_method(flat()); }, three));
        e.push_back(entry(
            "face-box" + tag, [face] { return face_box_method(face); }, three));
    }
    // Matches any part of the label: --only flat leaves the baseline, flat-nearest and its
    // three-reference twin, while --only nearest also keeps the blur and flat variants.
    if (!o.only.empty())  // the described method stays: every figure is judged beside it
        e.erase(std::remove_if(
                    e.begin() + 1, e.end(),
                    [&](const Entry& x) { return x.label.find(o.only) == std::string::npos; }),
                e.end());
    return e;
}

void set_refs(Entry& e, const References& r) {
    e.method->set_references(e.three_good ? r.good3 : r.good1, r.bad);
}

// Each method made, given a scene's references and one frame, with the resident memory it
// added: its model, its prepared references and its working buffers.
void warm_up(std::vector<Entry>& all, const References& refs, const cv::Mat& frame) {
    for (auto& e : all) {
        // Read before make, so what the constructor loads is counted too. The entries are measured
        // one after another in one process, so anything they share is charged to the first that
        // needs it.
        const long before = rss_kb();
        e.method = e.make();
        set_refs(e, refs);
        // The verdict is dropped; the call is there so that buffers allocated on first use are in
        // the figure.
        e.method->classify(frame);
        e.rss_growth_kb = rss_kb() - before;
    }
}

void judge(Entry& e, const Frame& f, size_t condition, const std::string& scene) {
    // The clock encloses classify alone; preparing references and composing frames are not timed.
    const auto t0 = Clock::now();
    const Verdict v = e.method->classify(f.image);
    e.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    ++e.frames;
    const Outcome o = outcome(f.expected, v);
    ++e.by_condition[condition].n[o];
    ++e.by_scene[scene].n[o];
}

std::string safe(std::string s) {
    // Scene labels contain a slash, which would otherwise act as a folder in the dump path. The
    // cast is needed because isalnum is undefined for negative char values.
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

struct Scene {
    // Borrowed from people_cut in main, which must outlive the scenes and must not be resized once
    // they point into it.
    const Cutout* person;
    cv::Mat bg;
    std::string label;
    unsigned seed;
};

void run_scene(const Scene& s, const Cutout& passer, std::vector<Entry>& all, const Options& o) {
    cv::RNG ref_rng(s.seed);
    const References refs = make_references(s.bg, *s.person, ref_rng);
    for (auto& e : all) set_refs(e, refs);
    const auto conds = conditions();
    for (size_t c = 0; c < conds.size(); ++c)
        for (int i = 0; i < o.per; ++i) {
            // A generator per frame, seeded from scene, condition and frame number, so a frame
            // looks the same whatever --per, --only or --dump say. Scene seed 1000, condition 1,
            // frame 2 gives 7919000 + 104729 + 62 + 1 = 8023792.
            cv::RNG rng(s.seed * 7919u + unsigned(c) * 104729u + unsigned(i) * 31u + 1u);
            const Frame f = make_frame(conds[c], i, s.bg, *s.person, passer, rng);
            if (!o.dump.empty() && i < 2)
                cv::imwrite(o.dump + "/" + safe(s.label + "_" + conds[c].name) + "_" +
                                std::to_string(i) + ".png",
                            f.image);
            for (auto& e : all) judge(e, f, c, s.label);
        }
    if (!o.dump.empty())
        for (size_t k = 0; k < refs.bad.size(); ++k)
            cv::imwrite(o.dump + "/" + safe(s.label) + "_ref_bad" + std::to_string(k) + ".png",
                        refs.bad[k]);
}

std::string cell(const Tally& t, int o) {
    char b[32];
    std::snprintf(b, sizeof b, "%4ld %5.1f%%", t.n[o], t.pct(o));
    return b;
}

void print_conditions(const Entry& e) {
    const auto conds = conditions();
    std::printf("\n### %s\n\n| condition | frames | right | unknown | swapped |\n",
                e.label.c_str());
    std::printf("|---|---:|---:|---:|---:|\n");
    Tally all;
    for (size_t c = 0; c < conds.size(); ++c) {
        const Tally& t = e.by_condition[c];
        all.add(t);
        std::printf("| %s | %ld | %s | %s | %s |\n", conds[c].name.c_str(), t.total(),
                    cell(t, kRight).c_str(), cell(t, kUnknown).c_str(), cell(t, kSwapped).c_str());
    }
    std::printf("| **all** | %ld | %s | %s | %s |\n", all.total(), cell(all, kRight).c_str(),
                cell(all, kUnknown).c_str(), cell(all, kSwapped).c_str());
}

void print_scenes(const std::vector<Entry>& all) {
    std::printf("\n### right per scene (%%)\n\n| scene |");
    for (const auto& e : all) std::printf(" %s |", e.label.c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < all.size(); ++i) std::printf("---:|");
    std::printf("\n");
    // The map is sorted, so rows come in the order of the labels, not of the run. at() relies on
    // run_scene giving each entry the same scenes.
    for (const auto& [scene, t] : all.front().by_scene) {
        std::printf("| %s |", scene.c_str());
        for (const auto& e : all) std::printf(" %.0f |", e.by_scene.at(scene).pct(kRight));
        std::printf("\n");
    }
}

// Overall figures against the goals of a verdict that holds.
void print_summary(const std::vector<Entry>& all) {
    std::printf(
        "\n### summary\n\n| method | right | unknown | swapped | worst condition | "
        "empty: unknown | ms/frame | RSS growth MB | meets goals |\n");
    std::printf("|---|---:|---:|---:|---|---:|---:|---:|---|\n");
    const double base_ms = 1e3 * all.front().seconds / std::max(1L, all.front().frames);
    const auto conds = conditions();
    for (const auto& e : all) {
        Tally t;
        size_t worst = 0;
        for (size_t c = 0; c < e.by_condition.size(); ++c) {
            t.add(e.by_condition[c]);
            if (e.by_condition[c].pct(kRight) < e.by_condition[worst].pct(kRight)) worst = c;
        }
        const double ms = 1e3 * e.seconds / std::max(1L, e.frames);
        // back() is the empty room, where right means the verdict was Unknown.
        const double mb = e.rss_growth_kb / 1024.0, empty = e.by_condition.back().pct(kRight);
        // All six goals must hold. Twelve scenes of 6 frames give 936 frames over the 13
        // conditions, so at most 9 may be swapped (0.96%; 10 would be 1.07%) and at least 890 must
        // be right. A baseline of 4.00 ms per frame allows the others 4.20.
        const bool meets = t.pct(kRight) >= 95 && e.by_condition[worst].pct(kRight) >= 85 &&
                           t.pct(kSwapped) < 1 && empty >= 95 && ms <= base_ms * 1.05 && mb <= 10;
        std::printf("| %s | %.1f%% | %.1f%% | %.1f%% | %s %.0f%% | %.0f%% | %.2f | %.1f | %s |\n",
                    e.label.c_str(), t.pct(kRight), t.pct(kUnknown), t.pct(kSwapped),
                    conds[worst].name.c_str(), e.by_condition[worst].pct(kRight), empty, ms, mb,
                    meets ? "yes" : "no");
    }
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--photos")
            o.photos = v;
        else if (a == "--masks")
            o.masks = v;
        else if (a == "--only")
            o.only = v;
        else if (a == "--dump")
            o.dump = v;
        else if (a == "--per")
            o.per = std::max(2, std::atoi(v.c_str()));
        else if (a == "--seed")
            o.seed = unsigned(std::atoi(v.c_str()));
        else
            return false;
    }
    // Done after the loop, since --photos may come after other flags.
    if (o.masks.empty()) o.masks = o.photos + "/masks";
    return !o.photos.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: accuracy_bench --photos FOLDER [--masks FOLDER] [--per N] "
                     "[--seed S] [--only NAME] [--dump FOLDER]\n");
        return 2;
    }
    cv::setNumThreads(1);  // as the program runs its classifier
    // Large buffers always mapped afresh and returned when freed, so a method's resident
    // growth is its own and not hidden in memory the scenes left behind.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    if (!o.dump.empty()) std::filesystem::create_directories(o.dump);
    try {
        std::vector<Cutout> people_cut;
        for (const auto& p : people()) people_cut.push_back(load_cutout(o.photos, p, o.masks));
        const Cutout passer = load_cutout(o.photos, passer_by(), o.masks);
        std::vector<Scene> scenes;
        unsigned k = 0;
        for (const auto& b : backgrounds()) {
            const cv::Mat bg = load_background(o.photos, b);
            // k counts on across backgrounds, so seed 1 gives the scenes 1000 to 1011, and seed 2
            // starts at 2000 and shares none of them.
            for (const auto& p : people_cut)
                scenes.push_back({&p, bg, p.photo.name + " / " + b.name, o.seed * 1000u + k++});
        }
        auto all = entries(o);
        for (auto& e : all) e.by_condition.resize(conditions().size());
        {
            cv::RNG rng(o.seed);
            const References refs = make_references(scenes[0].bg, *scenes[0].person, rng);
            warm_up(all, refs, refs.good1[0]);
        }
        // From here on, speed: freed memory reused, not returned at once.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        // Has to follow warm_up, whose memory figures depend on the earlier settings. Buffers
        // under 32 MiB now come from the heap, which keeps up to 256 MiB of free memory at its
        // top.
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        for (const auto& s : scenes) run_scene(s, passer, all, o);
        std::printf(
            "## Posture verdicts on composed photographs: %zu scenes, %d frames per "
            "condition and scene, seed %u\n",
            scenes.size(), o.per, o.seed);
        for (const auto& e : all) print_conditions(e);
        print_scenes(all);
        print_summary(all);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "accuracy_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
