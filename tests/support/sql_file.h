#pragma once
#include <sqlite3.h>

#include <string>
#include <vector>

namespace stavora::test {

// A connection of the test's own, as another program would open the file.
class SqlFile {
  public:
    explicit SqlFile(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
    ~SqlFile() { sqlite3_close(db_); }
    SqlFile(const SqlFile&) = delete;
    SqlFile& operator=(const SqlFile&) = delete;
    bool exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // What the last failed call said.
    std::string error() const { return sqlite3_errmsg(db_); }
    // Rows as "v1|v2|..." texts; NULL as "NULL".
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            return {std::string("error: ") + sqlite3_errmsg(db_)};
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string line;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                if (i) line += '|';
                const unsigned char* t = sqlite3_column_text(s, i);
                line += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
            out.push_back(line);
        }
        sqlite3_finalize(s);
        return out;
    }

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace stavora::test
