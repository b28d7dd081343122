#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

struct LaunchResult {
    int status = -1;
    std::string output;
};

// Starts the real program offscreen in the current folder and lets it close itself.
LaunchResult launch(const std::string& extra_env = "") {
    const auto exe = stavora::test::program_dir() / "stavora";
    std::string cmd = "env QT_QPA_PLATFORM=offscreen STAVORA_API_URL=http://127.0.0.1:9 " +
                      extra_env + " '" + exe.string() + "' --quit-after-ms 300 > out.txt 2>&1";
    int rc = std::system(cmd.c_str());
    LaunchResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream in("out.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    r.output = ss.str();
    return r;
}

}  // namespace

TEST(Launch, StartsOnAFreshFolderAndEndsWithStatusZeroWhenClosed) {
    stavora::test::TempWorkdir dir;
    LaunchResult r = launch();
    EXPECT_EQ(r.status, 0) << r.output;
    // The first start creates the store with both tables.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("app.db", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type='table'", -1, &st,
                       nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 2);
    sqlite3_finalize(st);
    sqlite3_close(db);
}
