/*
 * Checks the CSV text made from the stored days: header, CRLF line ends, order, share and quoting.
 * Rows are written to posture_percent by plain SQL, so a case can hold duplicates, text zeros and
 * odd dates; export_csv then reads them through PostureStore and the whole file is compared.
 * Further tests cover a missing database, a comma locale, a target that cannot be written and the
 * default file name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>

#include "core/store/data_export.h"
#include "core/store/posture_store.h"
#include "support/files.h"
#include "support/sql_file.h"
#include "support/temp_dir.h"

using namespace stavora;
using namespace stavora::store;

namespace {

using stavora::test::read_file;

struct Row {
    std::string date;
    std::string good;  // SQL literals: 3 is an integer, '0' the text a new day starts with
    std::string bad;
};

struct CsvCase {
    const char* name;
    std::vector<Row> rows;  // in the order written
    std::string csv;        // after the header
};

const std::string kHeader = "date,good_frames,bad_frames,good_share\r\n";

}  // namespace

TEST(CsvExport, StoredDaysBecomeOneLineEachOldestFirst) {
    // The share is good / (good + bad) to four decimals, such as 1 / (1 + 2) = 0.3333, and blank
    // when both are 0. A very small bad part rounds away: 123456789012 to 1 gives 1.0000.
    const std::vector<CsvCase> cases = {
        {"tables but no rows", {}, ""},
        {"one day", {{"2026-12-20", "3", "1"}}, "2026-12-20,3,1,0.7500\r\n"},
        {"a day never counted keeps its text zeros and no share",
         {{"2026-12-20", "'0'", "'0'"}},
         "2026-12-20,0,0,\r\n"},
        {"gaps stay gaps",
         {{"2026-12-01", "1", "2"}, {"2026-12-05", "2", "0"}, {"2026-12-20", "0", "4"}},
         "2026-12-01,1,2,0.3333\r\n2026-12-05,2,0,1.0000\r\n2026-12-20,0,4,0.0000\r\n"},
        {"month and year ends in date order whatever the order written",
         {{"2027-01-01", "2", "1"},
          {"2026-12-31", "1", "1"},
          {"2028-02-29", "5", "0"},
          {"2026-11-30", "'0'", "'0'"},
          {"2028-03-01", "1", "2"}},
         "2026-11-30,0,0,\r\n2026-12-31,1,1,0.5000\r\n2027-01-01,2,1,0.6667\r\n"
         "2028-02-29,5,0,1.0000\r\n2028-03-01,1,2,0.3333\r\n"},
        {"of two rows of one date the first written counts",
         {{"2026-12-20", "7", "1"}, {"2026-12-20", "1", "7"}},
         "2026-12-20,7,1,0.8750\r\n"},
        {"large counts",
         {{"2026-12-20", "123456789012", "1"}},
         "2026-12-20,123456789012,1,1.0000\r\n"},
        {"a date that holds a comma or a quote is quoted",
         {{"2026-12-20 \"x\",y", "1", "0"}},
         "\"2026-12-20 \"\"x\"\",y\",1,0,1.0000\r\n"},
    };
    for (const CsvCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempWorkdir dir;
        ASSERT_TRUE(PostureStore::in(dir.path()).create_tables());
        {
            // The block closes this connection before the export opens its own.
            test::SqlFile db(kDatabaseFile);
            // good and bad go into the statement as SQL, quotes included, while the date gets its
            // quotes here, so a date in a case must not hold a single quote.
            for (const Row& r : c.rows)
                ASSERT_TRUE(db.exec("INSERT INTO posture_percent VALUES (" + r.good + ", " + r.bad +
                                    ", '" + r.date + "')"));
        }
        auto written = export_csv(PostureStore::in(dir.path()), dir.path() / "out.csv");
        ASSERT_TRUE(written) << written.error;
        // The value counts exported days, not table rows: two rows of one date give 1. Counting
        // line ends works because none of the cases has one inside a field.
        EXPECT_EQ(written.value,
                  c.rows.empty() ? 0u : std::size_t(std::count(c.csv.begin(), c.csv.end(), '\n')));
        EXPECT_EQ(read_file(dir.path() / "out.csv"), kHeader + c.csv);
    }
}

TEST(CsvExport, MissingDatabaseIsAnEmptyStoreAndIsNotCreated) {
    test::TempWorkdir dir;
    auto written = export_csv(PostureStore::in(dir.path()), "out.csv");
    ASSERT_TRUE(written);
    EXPECT_EQ(written.value, 0u);
    EXPECT_EQ(read_file("out.csv"), kHeader);
    // Exporting must not leave an empty database behind as a side effect of opening it.
    EXPECT_FALSE(std::filesystem::exists(kDatabaseFile));
}

TEST(CsvExport, DecimalsKeepTheirDotUnderACommaLocale) {
    // A program-wide locale with a decimal comma and grouped thousands, as a German desktop
    // sets it for streams: the file must not follow it.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // Groups of three digits: streams under this locale would write 1234567 as 1.234.567.
        std::string do_grouping() const override { return "\3"; }
    };
    test::TempWorkdir dir;
    ASSERT_TRUE(PostureStore::in(dir.path()).create_tables());
    ASSERT_TRUE(PostureStore::in(dir.path()).open_day("2026-12-20"));
    ASSERT_TRUE(PostureStore::in(dir.path()).store_day_counts(1234567, 3, "2026-12-20"));
    // The locale object takes over the facet made with new and frees it. global() returns the
    // former locale, kept for putting back.
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new Comma));
    auto written = export_csv(PostureStore::in(dir.path()), "out.csv");
    // Restored before the checks, since an ASSERT that fails returns at once and would leave the
    // comma locale to later tests.
    std::locale::global(before);
    ASSERT_TRUE(written);
    EXPECT_EQ(read_file("out.csv"), kHeader + "2026-12-20,1234567,3,1.0000\r\n");
    EXPECT_EQ(csv_text({{1, 3, "2026-12-20"}}), kHeader + "2026-12-20,1,3,0.2500\r\n");
}

TEST(CsvExport, AFileThatCannotBeWrittenFailsWithItsName) {
    test::TempWorkdir dir;
    ASSERT_TRUE(PostureStore::in(dir.path()).create_tables());
    auto written = export_csv(PostureStore::in(dir.path()), dir.path() / "missing" / "out.csv");
    EXPECT_FALSE(written);
    EXPECT_NE(written.error.find("missing/out.csv"), std::string::npos) << written.error;
}

TEST(CsvExport, DefaultFileNameCarriesTheDate) {
    EXPECT_EQ(csv_file_name("2026-01-05"), "stavora-2026-01-05.csv");
}
