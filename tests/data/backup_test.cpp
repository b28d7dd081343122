// Backups while a run counts, and the data options of the real program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/platform/clock.h"
#include "core/store/data_export.h"
#include "core/store/posture_store.h"
#include "support/files.h"
#include "support/sql_file.h"
#include "support/temp_dir.h"
#include "testing/settable_clock.h"

using namespace stavora;
using namespace stavora::store;

namespace {

using stavora::test::read_file;

// A monitoring run's counter on a thread of its own, counting good frames until stopped.
class CountingRun {
  public:
    // Returns only after 50 counts, so a backup taken next does meet a live writer. The thread
    // starts in the body, when the atomics it uses are already initialised.
    CountingRun() {
        thread_ = std::thread([this] {
            SettableClock clock;
            clock.set_local(2026, 12, 20, 12);
            DayCounter counter(kDatabaseFile);  // the run's own connection, WAL as in a real run
            while (!stop_) {
                // counted_ rises only after count() has reported success, so it can trail the
                // database by one count at the moment a test reads it.
                if (counter.count(kGoodPosture, clock)) ++counted_;
            }
        });
        while (counted_ < 50) std::this_thread::yield();
    }
    ~CountingRun() { stop(); }
    // Returns the exact total, since the join comes before the read. Both a test and the
    // destructor may call it: joinable() skips the second join, and a thread still joinable at its
    // destruction would end the program.
    long long stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return counted_;
    }
    long long counted() const { return counted_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<long long> counted_{0};
    std::thread thread_;
};

struct Ran {
    int status = -1;
    std::string out, err;
};

// The real program in the current folder, without a display: a window would fail to start.
Ran run_stavora(const std::string& args) {
    const auto exe = test::program_dir() / "stavora";
    // The shell splits args into words, so "--backup copy.db" arrives as two arguments, and a file
    // name with blanks would need its own quotes. Output lands in cli.out and cli.err in the
    // current folder, overwritten by each run.
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '" +
                            exe.string() + "' " + args + " >cli.out 2>cli.err";
    const int rc = std::system(cmd.c_str());
    Ran r;
    // A status of -1 stands for a shell that did not exit normally, apart from the exit codes 0, 1
    // and 2 that the tests expect.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file("cli.out");
    r.err = read_file("cli.err");
    return r;
}

// Checks that the copy is sound and holds a single day, whose good count lies between the given
// bounds; equal bounds ask for an exact count.
void expect_whole_copy(const std::filesystem::path& copy, long long at_least, long long at_most) {
    test::SqlFile db(copy.string());
    EXPECT_EQ(db.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    auto days = PostureStore(copy).all_days();
    ASSERT_TRUE(days) << days.error;
    // Stops this helper before days.value[0] is read from an empty result.
    ASSERT_EQ(days.value.size(), 1u);
    EXPECT_EQ(days.value[0].captured_date, "2026-12-20");
    EXPECT_GE(days.value[0].good_count, at_least);
    EXPECT_LE(days.value[0].good_count, at_most);
}

}  // namespace

TEST(Backup, CopiesTakenWhileARunCountsAreWholeAndOpen) {
    test::TempWorkdir dir;
    ASSERT_TRUE(PostureStore::in(dir.path()).create_tables());
    // Declared after dir, so the thread is joined before the folder goes, also when an ASSERT
    // returns early.
    CountingRun run;
    long long before = 0;
    for (int i = 0; i < 5; ++i) {
        before = run.counted();
        const auto copy = dir.path() / ("copy" + std::to_string(i) + ".db");
        ASSERT_TRUE(backup_database(dir.path() / kDatabaseFile, copy));
        EXPECT_FALSE(std::filesystem::exists(copy.string() + ".part"));
        // Taken after `before` counts had committed and before the run ended.
        expect_whole_copy(copy, before, run.counted() + 1);
    }
    // With the writer stopped there is no count in flight, so the last copy must match the total
    // exactly.
    const long long total = run.stop();
    ASSERT_TRUE(backup_database(dir.path() / kDatabaseFile, "final.db"));
    expect_whole_copy("final.db", total, total);
}

TEST(Backup, RefusesWhatItCannotDo) {
    test::TempWorkdir dir;
    EXPECT_FALSE(backup_database(dir.path() / kDatabaseFile, "copy.db"));  // nothing to copy
    EXPECT_FALSE(std::filesystem::exists(kDatabaseFile));                  // and nothing made
    ASSERT_TRUE(PostureStore::in(dir.path()).create_tables());
    EXPECT_FALSE(backup_database(dir.path() / kDatabaseFile, dir.path() / "no" / "copy.db"));
    // The live database is never replaced by its own copy.
    const Status self = backup_database(dir.path() / kDatabaseFile, "./app.db");
    EXPECT_FALSE(self);
    EXPECT_NE(self.error.find("database itself"), std::string::npos) << self.error;
    // An older copy is replaced as a whole.
    std::ofstream("old.db") << "not a database";
    EXPECT_TRUE(backup_database(dir.path() / kDatabaseFile, "old.db"));
    EXPECT_EQ(test::SqlFile("old.db").rows("PRAGMA integrity_check"),
              std::vector<std::string>{"ok"});
}

TEST(DataCommandLine, ExportsAndBacksUpWithoutAWindow) {
    test::TempWorkdir dir;
    {
        ASSERT_TRUE(PostureStore::in(dir.path()).create_tables());
        ASSERT_TRUE(PostureStore::in(dir.path()).open_day("2026-12-19"));
        ASSERT_TRUE(PostureStore::in(dir.path()).open_day("2026-12-20"));
        ASSERT_TRUE(PostureStore::in(dir.path()).store_day_counts(3, 1, "2026-12-20"));
    }
    Ran r = run_stavora("--export-csv days.csv");
    EXPECT_EQ(r.status, 0) << r.err;
    // The day that was only opened has no frames, so its share is blank; the other gives 3 / (3 +
    // 1) = 0.7500.
    EXPECT_EQ(read_file("days.csv"),
              "date,good_frames,bad_frames,good_share\r\n2026-12-19,0,0,\r\n"
              "2026-12-20,3,1,0.7500\r\n");
    EXPECT_NE(r.out.find("Exported 2 days to days.csv"), std::string::npos) << r.out;

    r = run_stavora("--backup copy.db");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PostureStore("copy.db").all_days().value.size(), 2u);

    // A file that cannot be written: status 1 and a line that says which.
    r = run_stavora("--export-csv no/such/days.csv");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("export failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no/such/days.csv"), std::string::npos) << r.err;
    r = run_stavora("--backup no/such/copy.db");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("backup failed"), std::string::npos) << r.err;
    r = run_stavora("--backup app.db");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(PostureStore("app.db").all_days().value.size(), 2u);

    // An option without its file.
    for (const char* args : {"--export-csv", "--backup"}) {
        r = run_stavora(args);
        // Status 2 marks wrong usage, apart from the 1 of an export or backup that failed.
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("needs a FILE"), std::string::npos) << r.err;
    }
    r = run_stavora("--help");
    EXPECT_NE(r.out.find("--export-csv FILE"), std::string::npos);
    EXPECT_NE(r.out.find("--backup FILE"), std::string::npos);
}

TEST(DataCommandLine, BacksUpWhileAnotherProcessCounts) {
    test::TempWorkdir dir;
    ASSERT_TRUE(PostureStore::in(dir.path()).create_tables());
    CountingRun run;
    const long long before = run.counted();
    Ran r = run_stavora("--backup live.db");
    // Read after the child ended, so it bounds the copy from above; one more is allowed for a
    // count committed but not yet added to counted_.
    const long long after = run.counted();
    EXPECT_EQ(r.status, 0) << r.err;
    expect_whole_copy("live.db", before, after + 1);
}
