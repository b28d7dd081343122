/*
 * Follows reference frames from a camera through capture to PNG files, database rows and the
 * in-memory ReferenceSet, and back from the files as after a restart. The tests run inside a
 * temporary working directory, so the relative paths used by the helpers and the camera reach the
 * same folder as the store. Most write a short image sequence, play it through the OpenCV camera
 * adapter and compare pictures, files, rows and printed lines. The scheduler adds up the pauses it
 * is asked for, and the rows take their time from the settable clock.
 */
#include "core/monitor/reference_frames.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <set>

#include "core/store/posture_store.h"
#include "support/capture_stdout.h"
#include "support/temp_dir.h"
#include "testing/manual_scheduler.h"
#include "testing/settable_clock.h"

using namespace stavora;
namespace fs = std::filesystem;

namespace {

// A colourful frame that differs from frame to frame; channels deliberately unequal, so a
// red/blue swap anywhere on the way would show.
cv::Mat camera_frame(int i, int width = 64, int height = 48) {
    // The blue value, the place of the rectangle and the drawn number all change with i, so two
    // frames cannot pass for one another.
    cv::Mat f(height, width, CV_8UC3, cv::Scalar(20 + i, 90, 200));  // B, G, R
    cv::rectangle(f, {4 + 3 * i, 6}, {20 + 3 * i, 30}, cv::Scalar(250, 30, 10), -1);
    cv::putText(f, std::to_string(i), {30, 40}, cv::FONT_HERSHEY_SIMPLEX, 0.8, {0, 255, 0}, 2);
    return f;
}

// Writes an image sequence the OpenCV camera adapter can play: camera/000.png, 001.png, ...
std::vector<cv::Mat> write_sequence(int count) {
    // The path is relative, so this has to run inside the test's temporary working directory.
    fs::create_directories("camera");
    std::vector<cv::Mat> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(camera_frame(i));
        char name[32];
        // Numbered from 000 to fit the "camera/%03d.png" pattern the tests give the camera. PNG
        // loses nothing, so a frame played back can be compared pixel by pixel.
        std::snprintf(name, sizeof name, "camera/%03d.png", i);
        cv::imwrite(name, frames.back());
    }
    return frames;
}

// Size and type are compared first because cv::norm throws when they differ. A largest difference
// of 0 then means that no channel of any pixel differs.
bool same_picture(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// A missing folder gives an empty set, where directory_iterator would throw. The set also sorts
// the names, since the order of a directory is not fixed.
std::set<std::string> folder_names(const fs::path& dir) {
    std::set<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// Reads the database in the working directory and joins the three columns with bars. If the query
// cannot be prepared the list stays empty, and finalising the null statement does nothing.
std::vector<std::string> capture_rows() {
    sqlite3* db = nullptr;
    sqlite3_open(store::kDatabaseFile, &db);
    sqlite3_stmt* s = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_prepare_v2(db,
                           "SELECT captured_type, captured_file, captured_date FROM "
                           "posture_capture ORDER BY rowid",
                           -1, &s, nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW)
            rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) +
                           "|" + reinterpret_cast<const char*>(sqlite3_column_text(s, 1)) + "|" +
                           reinterpret_cast<const char*>(sqlite3_column_text(s, 2)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

// The PNG header's bit depth and colour type (2: red-green-blue, no alpha).
std::pair<int, int> png_depth_and_colour_type(const fs::path& p) {
    // The signature takes 8 bytes, the header chunk's length and type 4 each, width and height 4
    // each. That makes 24, so the bit depth is byte 24 and the colour type byte 25.
    std::ifstream in(p, std::ios::binary);
    unsigned char h[26] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    return {h[24], h[25]};
}

// A camera that delivers the given frames and then nothing, for captures cut short.
class FeedCameraFactory : public CameraFactory {
  public:
    explicit FeedCameraFactory(std::vector<cv::Mat> frames) : frames_(std::move(frames)) {}
    // Ignores the camera number and gives every camera its own copy of the frames, so each capture
    // starts at the first one.
    std::unique_ptr<Camera> open(int) override { return std::make_unique<Feed>(frames_); }

  private:
    struct Feed : Camera {
        explicit Feed(std::vector<cv::Mat> f) : frames(std::move(f)) {}
        bool is_opened() const override { return true; }
        // Once the frames run out the read fails while is_opened() still says true: a camera that
        // stops in the middle, unlike one that never opens. The clone keeps a caller's changes out
        // of the list.
        bool read(cv::Mat& out) override {
            if (next >= frames.size()) return false;
            out = frames[next++].clone();
            return true;
        }
        void release() override {}
        std::vector<cv::Mat> frames;
        std::size_t next = 0;
    };
    std::vector<cv::Mat> frames_;
};

// Sets up a store with its tables, a fixed time of day, a scheduler driven by the test and an
// empty reference set.
class ReferenceFramesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(store.create_tables());
        clock.set_local(2024, 3, 5, 14, 0, 0);
    }
    // Comes before store, which is initialised from its path.
    test::TempWorkdir dir;
    store::PostureStore store = store::PostureStore::in(dir.path());
    SettableClock clock;
    ManualScheduler scheduler;
    ReferenceSet refs;
};

}  // namespace

TEST_F(ReferenceFramesTest, BadCaptureFromAVideoSourceWritesTrueColourFilesAndRows) {
    std::vector<cv::Mat> source = write_sequence(8);
    OpenCvCameraFactory cameras({"camera/%03d.png"});
    std::vector<cv::Mat> previews;
    test::CaptureStdout out;
    // The preview callback runs once a frame and moves the clock on by half a second. Five calls
    // make 2.5 seconds, which is why the rows further down say 14:00:02.
    CaptureOutcome got =
        capture_bad_posture(store, cameras, 0, scheduler, clock, refs, [&](const cv::Mat& f) {
            // Cloned because copying a cv::Mat shares its pixels, and the capture may go on using
            // them.
            previews.push_back(f.clone());
            clock.advance(std::chrono::milliseconds(500));
        });

    EXPECT_EQ(out.text(),
              "Capturing Bad Posture posture frames...\nBad posture frames captured and saved.\n");
    ASSERT_EQ(got.frames.size(), 5u);
    EXPECT_TRUE(got.saved.ok);
    EXPECT_EQ(got.saved.files_written, 5);
    EXPECT_EQ(previews.size(), 5u);
    EXPECT_EQ(scheduler.paused_ms(), 5 * 500);  // also after the last frame
    EXPECT_EQ(refs.bad_count(), 5u);
    EXPECT_EQ(refs.good_count(), 0u);

    EXPECT_EQ(folder_names(store::kFramesFolder),
              (std::set<std::string>{"bad_posture_frame_0.png", "bad_posture_frame_1.png",
                                     "bad_posture_frame_2.png", "bad_posture_frame_3.png",
                                     "bad_posture_frame_4.png"}));
    for (int i = 0; i < 5; ++i) {
        fs::path file =
            fs::path(store::kFramesFolder) / ("bad_posture_frame_" + std::to_string(i) + ".png");
        // Frame i of the capture is frame i of the source: it starts at the first frame and skips
        // none. The last three of the eight are not used.
        EXPECT_TRUE(same_picture(got.frames[i], source[i])) << i;
        // Read back as BGR equal to the camera's BGR frame: the file holds red-green-blue.
        EXPECT_TRUE(same_picture(cv::imread(file.string(), cv::IMREAD_UNCHANGED), source[i])) << i;
        // Eight bits a channel and no alpha.
        EXPECT_EQ(png_depth_and_colour_type(file), std::make_pair(8, 2));
    }
    // The rows are written after the capture, with the local time of that moment.
    EXPECT_EQ(capture_rows(),
              (std::vector<std::string>{"Bad|bad_posture_frame_0.png|2024-03-05 14:00:02",
                                        "Bad|bad_posture_frame_1.png|2024-03-05 14:00:02",
                                        "Bad|bad_posture_frame_2.png|2024-03-05 14:00:02",
                                        "Bad|bad_posture_frame_3.png|2024-03-05 14:00:02",
                                        "Bad|bad_posture_frame_4.png|2024-03-05 14:00:02"}));
}

// Each bad capture uses the same five file names, so the files are replaced while rows and
// in-memory references pile up: 3 times 5 is 15.
TEST_F(ReferenceFramesTest, ThreeBadCapturesLeaveFiveFilesAndFifteenRows) {
    write_sequence(4);  // the source loops
    OpenCvCameraFactory cameras({"camera/%03d.png"});
    test::CaptureStdout out;
    for (int i = 0; i < 3; ++i) capture_bad_posture(store, cameras, 0, scheduler, clock, refs);
    EXPECT_EQ(folder_names(store::kFramesFolder).size(), 5u);
    std::vector<std::string> rows = capture_rows();
    EXPECT_EQ(rows.size(), 15u);
    // rfind() with position 0 can match at the start alone, so this asks whether the row begins
    // with the text.
    for (const auto& r : rows) EXPECT_EQ(r.rfind("Bad|bad_posture_frame_", 0), 0u) << r;
    EXPECT_EQ(refs.bad_count(), 15u);  // the lists keep every capture of the run
    EXPECT_EQ(out.count_line("Bad posture frames captured and saved."), 3);
}

// Two captures write the same file name. The run remembers both references, but a restart reads
// the folder and finds one.
TEST_F(ReferenceFramesTest, GoodCaptureTwiceKeepsTwoInMemoryOneOnDiskOneAfterRestart) {
    write_sequence(3);
    OpenCvCameraFactory cameras({"camera/%03d.png"});
    test::CaptureStdout out;
    capture_good_posture(store, cameras, 0, scheduler, clock, refs);
    capture_good_posture(store, cameras, 0, scheduler, clock, refs);
    EXPECT_EQ(out.count_line("Capturing Good Posture posture frames..."), 2);
    EXPECT_EQ(out.count_line("Good posture frame captured and saved."), 2);
    EXPECT_EQ(refs.good_count(), 2u);
    EXPECT_EQ(folder_names(store::kFramesFolder),
              std::set<std::string>{"good_posture_frame_0.png"});
    EXPECT_EQ(capture_rows().size(), 2u);
    EXPECT_EQ(scheduler.paused_ms(), 2 * 500);

    // An empty set filled from the folder stands for the program's next start.
    ReferenceSet after_restart;
    load_frames(after_restart, store.frames_folder());
    EXPECT_EQ(after_restart.good_count(), 1u);
}

TEST_F(ReferenceFramesTest, NoCameraGivesTheErrorLineAndWritesNothing) {
    // There is no such file, so the camera gives no frame from the beginning.
    OpenCvCameraFactory cameras({"camera/missing.avi"});
    test::CaptureStdout out;
    CaptureOutcome got = capture_bad_posture(store, cameras, 0, scheduler, clock, refs);
    // Nothing was read, so nothing is said to be saved.
    EXPECT_EQ(out.text(),
              "Capturing Bad Posture posture frames...\n"
              "Error capturing frame for Bad Posture posture.\n");
    EXPECT_TRUE(got.frames.empty());
    EXPECT_EQ(got.saved.files_written, 0);
    EXPECT_EQ(refs.bad_count(), 0u);
    EXPECT_TRUE(folder_names(store::kFramesFolder).empty());
    EXPECT_TRUE(capture_rows().empty());
    // Pauses belong to frames that were read; with none read, the capture does not wait.
    EXPECT_EQ(scheduler.paused_ms(), 0);
}

// A second capture that stops after two frames keeps those two: files 0 and 1 are replaced, 2 to 4
// stay from the first, and rows and references come to 5 + 2 = 7.
TEST_F(ReferenceFramesTest, CaptureCutShortReplacesOnlyTheFramesItRead) {
    FeedCameraFactory five(
        {camera_frame(0), camera_frame(1), camera_frame(2), camera_frame(3), camera_frame(4)});
    // Numbers 10 and 11 do not occur in the first capture, so the picture in a file tells which
    // capture wrote it.
    FeedCameraFactory two({camera_frame(10), camera_frame(11)});
    test::CaptureStdout out;
    capture_bad_posture(store, five, 0, scheduler, clock, refs);
    CaptureOutcome got = capture_bad_posture(store, two, 0, scheduler, clock, refs);
    EXPECT_EQ(out.count_line("Error capturing frame for Bad Posture posture."), 1);
    EXPECT_EQ(got.frames.size(), 2u);
    EXPECT_EQ(refs.bad_count(), 7u);
    EXPECT_EQ(capture_rows().size(), 7u);
    // imread gives 8-bit BGR by default, the same type as camera_frame(), so the pictures can be
    // compared directly.
    auto on_disk = [](int i) {
        return cv::imread(std::string(store::kFramesFolder) + "/bad_posture_frame_" +
                          std::to_string(i) + ".png");
    };
    EXPECT_TRUE(same_picture(on_disk(0), camera_frame(10)));
    EXPECT_TRUE(same_picture(on_disk(1), camera_frame(11)));
    EXPECT_TRUE(same_picture(on_disk(2), camera_frame(2)));  // from the earlier capture
    EXPECT_TRUE(same_picture(on_disk(4), camera_frame(4)));
}

TEST_F(ReferenceFramesTest, CaptureFromAnMjpgVideo) {
    // Motion JPEG loses detail, so this test checks the frame's size and not its pixels.
    cv::VideoWriter video("camera.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, {64, 48});
    ASSERT_TRUE(video.isOpened());
    for (int i = 0; i < 6; ++i) video.write(camera_frame(i));
    // Finishes the file before the camera opens it; until then the video may be incomplete on
    // disk.
    video.release();
    OpenCvCameraFactory cameras({"camera.avi"});
    test::CaptureStdout out;
    CaptureOutcome got = capture_good_posture(store, cameras, 0, scheduler, clock, refs);
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0].size(), cv::Size(64, 48));
    EXPECT_EQ(folder_names(store::kFramesFolder),
              std::set<std::string>{"good_posture_frame_0.png"});
    // No preview callback moves the clock here, so the row has the time set in SetUp.
    EXPECT_EQ(capture_rows(),
              std::vector<std::string>{"Good|good_posture_frame_0.png|2024-03-05 14:00:00"});
}

TEST_F(ReferenceFramesTest, LoadingTakesThePrefixedFilesOnlyAndSkipsUnreadableOnes) {
    fs::create_directories(store::kFramesFolder);
    auto put = [](const std::string& name, const cv::Mat& m) {
        cv::imwrite(std::string(store::kFramesFolder) + "/" + name, m);
    };
    put("good_posture_frame_0.png", camera_frame(0));
    for (int i = 0; i < 5; ++i)
        put("bad_posture_frame_" + std::to_string(i) + ".png", camera_frame(i + 1));
    // Neither this name nor the next begins with good_posture_frame_ or bad_posture_frame_, so
    // both must be passed over without a message.
    put("default.png", camera_frame(9));
    put("posture_frame_7.png", camera_frame(9));
    // Has the right prefix but does not decode. It gets one printed line, and the five real bad
    // frames are loaded all the same.
    std::ofstream(std::string(store::kFramesFolder) + "/bad_posture_frame_5.png")
        << "not a picture";
    std::ofstream(std::string(store::kFramesFolder) + "/notes.txt") << "hello";

    test::CaptureStdout out;
    load_frames(refs, store.frames_folder());
    EXPECT_EQ(out.text(), "Could not read reference frame bad_posture_frame_5.png; skipped.\n");
    ASSERT_EQ(refs.good_count(), 1u);
    ASSERT_EQ(refs.bad_count(), 5u);
    cv::Mat grey;
    // The loaded grey has to equal OpenCV's own conversion of the original frame exactly, at full
    // size.
    cv::cvtColor(camera_frame(0), grey, cv::COLOR_BGR2GRAY);
    EXPECT_TRUE(same_picture(refs.good()[0]->grey, grey));
    for (const auto& r : refs.bad()) EXPECT_FALSE(r->grey.empty());
}

TEST_F(ReferenceFramesTest, LoadingWithoutReferencesSaysSoForEachKind) {
    test::CaptureStdout out;
    load_frames(refs, store.frames_folder());  // no folder at all
    EXPECT_EQ(out.text(),
              "No good posture frames found. Please capture good posture frames.\n"
              "No bad posture frames found. Please capture bad posture frames.\n");

    // The folder now exists with one bad frame and a default.png, which does not count as a good
    // one. So the message for good is printed and the one for bad is not.
    fs::create_directories(store::kFramesFolder);
    cv::imwrite(std::string(store::kFramesFolder) + "/default.png", camera_frame(0));
    cv::imwrite(std::string(store::kFramesFolder) + "/bad_posture_frame_0.png", camera_frame(1));
    // Drops the two lines of the first load, so the next comparison sees the second load alone.
    out.clear();
    ReferenceSet only_bad;
    load_frames(only_bad, store.frames_folder());
    EXPECT_EQ(out.text(), "No good posture frames found. Please capture good posture frames.\n");
    EXPECT_EQ(only_bad.bad_count(), 1u);
}

// For the nearest method the references captured and those loaded again after a restart hold
// no grey picture; the files are written as for the described method, and what is loaded
// from them holds the same shape and sums either way.
TEST_F(ReferenceFramesTest, ReferencesForTheNearestMethodAreStoredAndReloadedWithoutGrey) {
    write_sequence(6);
    OpenCvCameraFactory cameras({"camera/%03d.png"});
    ReferenceSet nearest(MatchMethod::Nearest);
    test::CaptureStdout out;
    const CaptureOutcome good = capture_good_posture(store, cameras, 0, scheduler, clock, nearest);
    const CaptureOutcome bad = capture_bad_posture(store, cameras, 0, scheduler, clock, nearest);
    ASSERT_EQ(good.frames.size(), 1u);
    ASSERT_EQ(bad.frames.size(), 5u);
    ASSERT_EQ(nearest.good_count(), 1u);
    ASSERT_EQ(nearest.bad_count(), 5u);
    // The grey picture is gone but its size is still kept, so both are checked for every good and
    // bad reference.
    auto no_grey = [](const ReferenceSet& set) {
        for (const auto& list : {set.good(), set.bad()})
            for (const auto& r : list)
                if (!r->grey.empty() || r->size != cv::Size(64, 48)) return false;
        return true;
    };
    EXPECT_TRUE(no_grey(nearest));
    // One good and five bad frames make six files and six rows, as many as with grey pictures
    // kept.
    EXPECT_EQ(folder_names(store::kFramesFolder).size(), 6u);
    EXPECT_EQ(capture_rows().size(), 6u);

    // The second set uses the default method, which does keep the grey picture, as the check below
    // shows. Both are filled from the same files.
    ReferenceSet reloaded(MatchMethod::Nearest), described;
    load_frames(reloaded, store.frames_folder());
    load_frames(described, store.frames_folder());
    ASSERT_EQ(reloaded.good_count(), 1u);
    ASSERT_EQ(reloaded.bad_count(), 5u);
    EXPECT_TRUE(no_grey(reloaded));
    EXPECT_FALSE(described.good()[0]->grey.empty());
    // Directory order is the same for both loads: reference by reference the same.
    const auto a = reloaded.bad(), b = described.bad();
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Exact equality is intended here: leaving out the grey picture must not change the sum or
        // the shape by even a rounding step.
        EXPECT_EQ(a[i]->sum, b[i]->sum) << i;
        EXPECT_EQ(cv::norm(a[i]->shape, b[i]->shape, cv::NORM_INF), 0.0) << i;
    }
}
