#pragma once
#include <sqlite3.h>

#include <string>

#include "core/store/posture_store.h"

namespace stavora::test {

// Rows of posture_percent in the store's app.db, as monitoring leaves them.
inline void put_day(const store::PostureStore& store, const std::string& date, long long good,
                    long long bad) {
    store.create_tables();
    store.open_day(date);
    store.store_day_counts(good, bad, date);
}

// A day that was opened and never counted: both counts the text "0".
inline void put_unc_day(const store::PostureStore& store, const std::string& date) {
    store.create_tables();
    store.open_day(date);
}

// A query's single result as text, straight from the file.
inline std::string query_text(const store::PostureStore& store, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(store.database().c_str(), &db);
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

}  // namespace stavora::test
