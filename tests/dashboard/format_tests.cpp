/*
 * Checks the text that format_elapsed_time gives for a JSON value of seconds, with rows on both
 * sides of the minute, hour and day limits.
 */
#include <gtest/gtest.h>

#include "core/dashboard/format.h"

using namespace stavora;

TEST(FormatElapsedTime, RoundsDownIntoTheUnitOfItsRange) {
    struct Case {
        Json seconds;
        const char* text;
    };
    // From one day up the minutes are dropped: 7300 s past 400 days is 2 h and 100 s, shown as 2h.
    const Case cases[] = {
        {Json(), "0s"},
        {Json(0), "0s"},
        {Json(59.9), "59s"},
        {Json(60), "1min"},
        {Json(3599), "59min"},
        {Json(3600), "1h 0min"},
        {Json(5430), "1h 30min"},
        {Json(86399.99), "23h 59min"},
        {Json(86400), "1d 0h"},
        {Json(90000), "1d 1h"},
        {Json(400.0 * 86400 + 7300), "400d 2h"},
        // Not a number: shown like a user who never monitored.
        {Json("12"), "0s"},
        {Json::object(), "0s"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_elapsed_time(c.seconds), c.text) << c.seconds;
}
