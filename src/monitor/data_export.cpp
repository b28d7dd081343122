/*
 * Turns day rows into CSV text and files, and copies the SQLite database into a backup file. The
 * export reads the days before it opens the target, so a failed read leaves an existing file
 * untouched. The backup fills a .part file first and gives it the final name only once the copy is
 * finished and closed.
 */
#include "monitor/data_export.h"

#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "monitor/store_db.h"

namespace stavora::store {
namespace {

// RFC 4180: a field with a comma, a quote or a line break is quoted, quotes doubled.
std::string field(const std::string& v) {
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) {
        // The value a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// to_chars does not look at the locale: always a dot.
std::string share_text(long long good, long long bad) {
    // Adding as long double keeps very large counts from overflowing. With 3 good and 1 bad the
    // share is 3 / 4, written as 0.7500.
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

Result<std::size_t> export_csv(const PostureStore& store, const std::filesystem::path& file) {
    Result<std::size_t> r;
    auto days = store.all_days();
    if (!days) {
        r.ok = false;
        r.error = days.error;
        return r;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) {
        out << csv_text(days.value);
        out.flush();
    }
    // One test covers a failed open and a failed write. Buffered data may hit an error such as a
    // full disk only at the flush, hence the flush before it.
    if (!out) {
        const Status s = report_failure("cannot write " + file.string());
        r.ok = false;
        r.error = s.error;
        return r;
    }
    r.value = days.value.size();
    return r;
}

Status backup_database(const std::filesystem::path& database, const std::filesystem::path& file) {
    if (!std::filesystem::exists(database))
        return report_failure("no database to back up: " + database.string() + " does not exist");
    std::error_code ec;
    // Compares the files themselves, not the spelling of the paths, so a link to the database is
    // caught too.
    if (std::filesystem::exists(file) && std::filesystem::equivalent(database, file, ec))
        return report_failure("the backup cannot replace the database itself: " + file.string());
    Db source(database, false);
    if (!source.status()) return source.status();

    // A sibling of the target, so the rename stays within one directory. A leftover of an earlier
    // run is removed first.
    const std::filesystem::path part = file.string() + ".part";
    std::filesystem::remove(part, ec);
    sqlite3* dest = nullptr;
    if (sqlite3_open_v2(part.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, and it must still be closed.
        sqlite3_close(dest);
        return report_failure("cannot write " + file.string());
    }
    // `why` is a string of its own, so an sqlite3_errmsg text is copied before closing dest frees
    // it.
    auto give_up = [&](const std::string& why) {
        sqlite3_close(dest);
        std::filesystem::remove(part, ec);
        return report_failure("cannot write " + file.string() + ": " + why);
    };
    sqlite3_backup* b = sqlite3_backup_init(dest, "main", source.get(), "main");
    if (!b) return give_up(sqlite3_errmsg(dest));
    // All pages in one step: one read transaction on the source, so the copy is one moment
    // of it; a writer holding the lock only makes the step wait and retry.
    int rc;
    // At most 200 pauses of 10 ms, so about two seconds of sleeping before a locked database
    // counts as a failure.
    for (int tries = 0;; ++tries) {
        rc = sqlite3_backup_step(b, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries >= 200) break;
        sqlite3_sleep(10);
    }
    // Needed after a failed step as well: it releases the backup object, which must happen before
    // dest is closed.
    const int finish = sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE || finish != SQLITE_OK)
        return give_up(rc == SQLITE_DONE ? sqlite3_errmsg(dest) : sqlite3_errstr(rc));
    if (sqlite3_close(dest) != SQLITE_OK) {
        dest = nullptr;
        std::filesystem::remove(part, ec);
        return report_failure("cannot write " + file.string());
    }
    std::filesystem::rename(part, file, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return report_failure("cannot write " + file.string() + ": " + ec.message());
    }
    return {};
}

}  // namespace stavora::store
