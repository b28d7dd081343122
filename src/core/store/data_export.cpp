#include "core/store/data_export.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "core/platform/local_file.h"
#include "core/store/store_db.h"

namespace stavora::store {
namespace {

// RFC 4180: a field with a comma, a quote or a line break is quoted, quotes doubled.
std::string field(const std::string& v) {
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// to_chars does not look at the locale: always a dot.
std::string share_text(long long good, long long bad) {
    const long double total = static_cast<long double>(good) + static_cast<long double>(bad);
    if (total <= 0) return {};
    const double share = static_cast<double>(static_cast<long double>(good) / total);
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, share, std::chars_format::fixed, 4);
    return std::string(buf, end);
}

}  // namespace

std::string csv_text(const std::vector<DayRow>& days) {
    std::string out = "date,good_frames,bad_frames,good_share\r\n";
    for (const DayRow& d : days) {
        out += field(d.captured_date);
        out += ',' + std::to_string(d.good_count) + ',' + std::to_string(d.bad_count) + ',';
        out += share_text(d.good_count, d.bad_count);
        out += "\r\n";
    }
    return out;
}

std::string csv_file_name(const std::string& date) { return "stavora-" + date + ".csv"; }

namespace {

// The database and the files SQLite keeps beside it: none of them is ever a target.
std::vector<std::filesystem::path> database_files(const std::filesystem::path& database) {
    std::vector<std::filesystem::path> files{database};
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        files.push_back(database.string() + suffix);
    return files;
}

}  // namespace

std::string refuse_data_target(const std::filesystem::path& database,
                               const std::filesystem::path& file) {
    if (std::string why = refuse_target(file, database_files(database), "the database");
        !why.empty())
        return why;
    // A part left by a killed attempt is replaced; a folder there is the user's.
    struct stat st {};
    const std::filesystem::path part = part_file(file);
    if (::lstat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return part.string() + " is a folder in the way";
    return {};
}

Result<std::size_t> export_csv(const PostureStore& store, const std::filesystem::path& file) {
    if (std::string why = refuse_data_target(store.database(), file); !why.empty())
        return failed<std::size_t>(report_failure("cannot write " + file.string() + ": " + why));
    auto days = store.all_days();
    if (!days) return failed<std::size_t>(days);
    PartFile part(file);
    if (!part.write(csv_text(days.value)) || !part.commit())
        return failed<std::size_t>(
            report_failure("cannot write " + file.string() + ": " + part.error()));
    Result<std::size_t> r;
    r.value = days.value.size();
    return r;
}

namespace {

// Copies every page of the open source into the part's file with SQLite's online backup.
std::string copy_pages(sqlite3* source, const std::filesystem::path& part) {
    sqlite3* dest = nullptr;
    // The part exists already (made 0600): SQLite reads an empty file as an empty database.
    if (sqlite3_open_v2(part.c_str(), &dest, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string why = dest ? sqlite3_errmsg(dest) : "cannot open";
        sqlite3_close(dest);
        return why;
    }
    sqlite3_backup* b = sqlite3_backup_init(dest, "main", source, "main");
    if (!b) {
        std::string why = sqlite3_errmsg(dest);
        sqlite3_close(dest);
        return why;
    }
    // All pages in one step: one read transaction on the source, so the copy is one moment
    // of it; a writer holding the lock only makes the step wait and retry.
    int rc;
    for (int tries = 0;; ++tries) {
        rc = sqlite3_backup_step(b, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries >= 200) break;
        sqlite3_sleep(10);
    }
    const int finish = sqlite3_backup_finish(b);
    std::string why;
    if (rc != SQLITE_DONE || finish != SQLITE_OK)
        why = rc == SQLITE_DONE ? sqlite3_errmsg(dest) : sqlite3_errstr(rc);
    if (sqlite3_close(dest) != SQLITE_OK && why.empty()) why = "cannot close the copy";
    return why;
}

}  // namespace

Status backup_database(const std::filesystem::path& database, const std::filesystem::path& file) {
    if (!std::filesystem::exists(database))
        return report_failure("no database to back up: " + database.string() + " does not exist");
    if (std::string why = refuse_data_target(database, file); !why.empty())
        return report_failure("cannot write " + file.string() + ": " + why);
    Db source(database, false);
    if (!source.status()) return source.status();
    PartFile part(file);
    if (!part.error().empty())
        return report_failure("cannot write " + file.string() + ": " + part.error());
    part.close_fd();
    if (std::string why = copy_pages(source.get(), part.path()); !why.empty())
        return report_failure("cannot write " + file.string() + ": " + why);
    // SQLite may have left a journal of the copy beside the part.
    std::error_code ec;
    std::filesystem::remove(part.path().string() + "-journal", ec);
    if (!part.commit())
        return report_failure("cannot write " + file.string() + ": " + part.error());
    return {};
}

}  // namespace stavora::store
