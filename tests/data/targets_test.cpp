// What the data commands do with each kind of target, and the modes of what they write.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/platform/local_file.h"
#include "core/store/data_export.h"
#include "core/store/posture_store.h"
#include "support/files.h"
#include "support/sql_file.h"
#include "support/temp_dir.h"
#include "testing/settable_clock.h"

using namespace stavora;
using namespace stavora::store;
namespace fs = std::filesystem;

namespace {

struct Ran {
    int status = -1;
    std::string out, err;
};

// The real program in the current folder under the usual umask, without a display.
Ran stavora_cli(const std::string& args) {
    const auto exe = test::program_dir() / "stavora";
    const std::string cmd = "umask 022; env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '" +
                            exe.string() + "' " + args + " >cli.out 2>cli.err";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, test::read_file("cli.out"),
            test::read_file("cli.err")};
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t type = 0;
    bool operator==(const Identity&) const = default;
};
Identity identity(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return {st.st_dev, st.st_ino, static_cast<mode_t>(st.st_mode & S_IFMT)};
}

void make_store() {
    ASSERT_TRUE(PostureStore::in(".").create_tables());
    ASSERT_TRUE(PostureStore::in(".").open_day("2026-12-20"));
    ASSERT_TRUE(PostureStore::in(".").store_day_counts(3, 1, "2026-12-20"));
}

void make_socket(const char* name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", name);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
}

}  // namespace

// Every odd target of both commands: refused with a line that names it, status 1, and the
// target (and app.db) exactly as they were; the database by identity, whatever its name.
TEST(DataTargets, OddTargetsAreRefusedAndLeftAsTheyWere) {
    test::TempWorkdir dir;
    make_store();
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"app.db", [] {}, "the database itself (app.db)"},
        {"./app.db", [] {}, "the database itself (app.db)"},
        {"hard.db", [] { fs::create_hard_link("app.db", "hard.db"); },
         "the database itself (app.db)"},
        {"link.db", [] { fs::create_symlink("app.db", "link.db"); }, "symbolic link"},
        {"other.csv",
         [] {
             std::ofstream("real.csv") << "mine";
             fs::create_symlink("real.csv", "other.csv");
         },
         "symbolic link"},
        {"app.db-wal", [] { std::ofstream("app.db-wal"); }, "the database itself (app.db-wal)"},
        {"dir.out", [] { fs::create_directory("dir.out"); }, "is a folder"},
        {"fifo.out", [] { ASSERT_EQ(::mkfifo("fifo.out", 0600), 0); }, "not a regular file"},
        {"sock.out", [] { make_socket("sock.out"); }, "not a regular file"},
        // A device node of this folder: as root, /dev/full itself would be replaced.
        {"null.dev",
         [] {
             if (::mknod("null.dev", S_IFCHR | 0600, makedev(1, 3)) != 0)
                 std::ofstream("null.dev.skip");
         },
         "not a regular file"},
    };
    const auto db_before = identity("app.db");
    const std::string db_bytes = test::read_file("app.db");
    for (const Case& c : cases) {
        c.make();
        if (fs::exists(std::string(c.name) + ".skip")) continue;  // no device nodes here
        const Identity before = identity(c.name);
        for (const char* command : {"--export-csv", "--backup"}) {
            SCOPED_TRACE(std::string(command) + " " + c.name);
            const Ran r = stavora_cli(std::string(command) + " " + c.name);
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("Success"), std::string::npos) << r.err;
            EXPECT_TRUE(identity(c.name) == before);
            EXPECT_FALSE(fs::exists(std::string(c.name) + ".part"));
        }
    }
    EXPECT_TRUE(identity("app.db") == db_before);
    EXPECT_EQ(test::read_file("app.db"), db_bytes);
    EXPECT_EQ(test::read_file("real.csv"), "mine");
    EXPECT_EQ(test::SqlFile("app.db").rows("PRAGMA integrity_check"),
              std::vector<std::string>{"ok"});
}

// What the commands write is the user's alone under the usual umask, replaces an older file
// as a whole (new inode, no part left) and is flushed through a part of its own.
TEST(DataTargets, WrittenFilesAre0600AndReplaceTheOldOneWhole) {
    test::TempWorkdir dir;
    make_store();
    ASSERT_EQ(::chmod("app.db", 0644), 0);
    std::ofstream("old.csv") << "old export";
    ::chmod("old.csv", 0644);
    const Identity old_csv = identity("old.csv");
    Ran r = stavora_cli("--export-csv old.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file("old.csv"),
              "date,good_frames,bad_frames,good_share\r\n2026-12-20,3,1,0.7500\r\n");
    EXPECT_FALSE(identity("old.csv") == old_csv);
    EXPECT_EQ(mode_of("old.csv"), 0600u);
    r = stavora_cli("--backup copy.db");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of("copy.db"), 0600u);
    for (const char* left : {"old.csv.part", "copy.db.part", "copy.db.part-journal"})
        EXPECT_FALSE(fs::exists(left)) << left;
    // A part left by a killed attempt is no obstacle.
    std::ofstream("again.csv.part") << "half";
    EXPECT_EQ(stavora_cli("--export-csv again.csv").status, 0);
    EXPECT_FALSE(fs::exists("again.csv.part"));
    // A folder that cannot be written: a line that says why (permissions do not stop root).
    if (::geteuid() != 0) {
        fs::create_directory("locked");
        ::chmod("locked", 0500);
        r = stavora_cli("--export-csv locked/days.csv");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
        ::chmod("locked", 0700);
    }
}

TEST(DataTargets, CommandLineStatuses) {
    test::TempWorkdir dir;
    make_store();
    for (const char* args : {"--export-csv", "--backup"}) {
        const Ran r = stavora_cli(args);
        EXPECT_EQ(r.status, 2) << args;
    }
    // An unknown option starts nothing: the usage and status 2.
    for (const char* args : {"--bogus", "-x", "stray", "--export-csv days.csv --frobnicate"}) {
        const Ran r = stavora_cli(args);
        EXPECT_EQ(r.status, 2) << args << r.err;
        EXPECT_NE(r.err.find("unknown option"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: stavora"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists("days.csv"));
}

// The program's own small files and SQLite's files are written 0600 under the usual umask.
TEST(FileModes, LocalFilesAndTheStoreAreTheUsersAlone) {
    test::TempWorkdir dir;
    const mode_t old = ::umask(022);
    ASSERT_TRUE(write_local_file("session.json", "{}"));
    ASSERT_TRUE(PostureStore::in(".").create_tables());
    {
        DayCounter counter(kDatabaseFile);  // WAL: the log and its index beside app.db
        SettableClock clock;
        clock.set_local(2026, 12, 20, 12);
        ASSERT_TRUE(counter.count(kGoodPosture, clock));
        for (const char* f : {"app.db", "app.db-wal", "app.db-shm"}) {
            ASSERT_TRUE(fs::exists(f)) << f;
            EXPECT_EQ(mode_of(f), 0600u) << f;
        }
    }
    EXPECT_EQ(mode_of("session.json"), 0600u);
    EXPECT_EQ(make_private_folder("a/b"), "");
    EXPECT_EQ(mode_of("a"), 0700u);
    EXPECT_EQ(mode_of("a/b"), 0700u);
    ::umask(old);
}
