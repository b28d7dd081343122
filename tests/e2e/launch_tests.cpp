#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What a command prints on its standard output.
std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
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

// OpenCV is loaded at its first call: the start page makes none, and the program needs none
// of its libraries to start.
TEST(Launch, ReachesItsStartPageWithoutLoadingOpenCV) {
    stavora::test::TempWorkdir dir;
    LaunchResult r = launch("LD_DEBUG=files LD_DEBUG_OUTPUT=loaded");
    EXPECT_EQ(r.status, 0) << r.output;
    std::string loaded;  // the loader's record of every library opened, one file per process
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().starts_with("loaded."))
            loaded += read_file(entry.path());
    ASSERT_NE(loaded.find("libQt6Widgets"), std::string::npos) << "no record of the loading";
    EXPECT_EQ(loaded.find("libopencv"), std::string::npos);
    const std::string dynamic =
        output_of("readelf -d '" + (stavora::test::program_dir() / "stavora").string() + "'");
    ASSERT_NE(dynamic.find("libQt6Core"), std::string::npos) << "readelf read nothing";
    EXPECT_EQ(dynamic.find("libopencv"), std::string::npos) << dynamic;
}
