#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "monitor/posture_store.h"

namespace stavora::store {

// The days as CSV (RFC 4180: CRLF line ends, fields quoted when they must be), UTF-8:
// "date,good_frames,bad_frames,good_share", one line per day in the order given. The share is
// good / (good + bad) with four decimals and a dot whatever the locale; a day without frames
// leaves it empty.
std::string csv_text(const std::vector<DayRow>& days);
// "stavora-YYYY-MM-DD.csv" for a "%Y-%m-%d" date.
std::string csv_file_name(const std::string& date);
// Writes every stored day of the store to `file`; the number of days written.
Result<std::size_t> export_csv(const PostureStore& store, const std::filesystem::path& file);

// A consistent copy of the database with SQLite's online backup: readers and writers of the
// source (a monitoring run counting) go on meanwhile. The copy is made beside `file` and
// renamed over it, so `file` is either the old file or a whole copy.
Status backup_database(const std::filesystem::path& database, const std::filesystem::path& file);

}  // namespace stavora::store
