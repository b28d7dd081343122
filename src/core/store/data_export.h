#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/store/posture_store.h"

namespace stavora::store {

// The days as CSV (RFC 4180: CRLF line ends, fields quoted when they must be), UTF-8:
// "date,good_frames,bad_frames,good_share", one line per day in the order given. The share is
// good / (good + bad) with four decimals and a dot whatever the locale; a day without frames
// leaves it empty.
std::string csv_text(const std::vector<DayRow>& days);
// "stavora-YYYY-MM-DD.csv" for a "%Y-%m-%d" date.
std::string csv_file_name(const std::string& date);
// Why `file` may not be the target of an export or a backup of `database`, or empty: see
// refuse_target; the database and SQLite's files beside it are kept.
std::string refuse_data_target(const std::filesystem::path& database,
                               const std::filesystem::path& file);
// Writes every stored day of the store to `file`, through FILE.part (0600) flushed and renamed
// over it: `file` is the old file or the whole export, even after a crash. The number of days
// written; a refused or failed target is left as it was.
Result<std::size_t> export_csv(const PostureStore& store, const std::filesystem::path& file);

// A consistent copy of the database with SQLite's online backup: readers and writers of the
// source (a monitoring run counting) go on meanwhile. The copy is made beside `file` and
// renamed over it, both flushed to the disk, so `file` is either the old file or a whole copy.
// The same targets are refused as for the export.
Status backup_database(const std::filesystem::path& database, const std::filesystem::path& file);

}  // namespace stavora::store
