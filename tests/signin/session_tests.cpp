#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/platform/settings.h"
#include "gui/shell/session.h"
#include "gui/shell/user_record_file.h"
#include "support/capture_stdout.h"
#include "support/temp_dir.h"
#include "testing/memory_credential_store.h"

using namespace stavora;

namespace {

std::string read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return "<absent>";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const char* name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

constexpr const char* kNotRemembered =
    "The credential store cannot be used; the session will not be remembered.";

}  // namespace

TEST(SavedSession, SaveWritesTheAddressAloneOnOneLineAndThePasswordToTheStore) {
    test::TempWorkdir dir;
    MemoryCredentialStore store;
    save_session(store, " ada@example.org ", "pw one", kSessionFile);
    // Exactly as typed, not trimmed, no line break at the end, no password.
    EXPECT_EQ(read_file("session.json"), R"({"email": " ada@example.org "})");
    EXPECT_EQ(store.entries.at(" ada@example.org "), "pw one");

    // Saving again replaces both halves.
    save_session(store, "bob@example.org", "pw two", kSessionFile);
    EXPECT_EQ(read_file("session.json"), R"({"email": "bob@example.org"})");
    EXPECT_EQ(store.entries.at("bob@example.org"), "pw two");

    SavedSession s = load_session(store, kSessionFile);
    ASSERT_TRUE(s.complete());
    EXPECT_EQ(*s.email, "bob@example.org");
    EXPECT_EQ(*s.password, "pw two");
}

TEST(SavedSession, WhatCountsAsNoSavedSession) {
    test::TempWorkdir dir;
    MemoryCredentialStore store;
    test::CaptureStdout out;
    // Absent file: empty, silent.
    SavedSession s = load_session(store, kSessionFile);
    EXPECT_FALSE(s.email);
    EXPECT_FALSE(s.password);
    EXPECT_EQ(out.text(), "");

    // An address without a stored password.
    write_file("session.json", R"({"email": "ada@example.org"})");
    s = load_session(store, kSessionFile);
    EXPECT_EQ(s.email, "ada@example.org");
    EXPECT_FALSE(s.password);
    EXPECT_FALSE(s.complete());

    // Not a JSON object: one line says so, and the file is left for the user to see.
    for (const char* text : {"[\"ada@example.org\"]", "{\"email\": ", "", "\"x\""}) {
        out.clear();
        write_file("session.json", text);
        s = load_session(store, kSessionFile);
        EXPECT_FALSE(s.email) << text;
        EXPECT_EQ(out.count_line("session.json is not a JSON object; there is no saved session."),
                  1)
            << text;
        EXPECT_EQ(read_file("session.json"), text);
    }

    // An address that is not text.
    write_file("session.json", R"({"email": 42})");
    EXPECT_FALSE(load_session(store, kSessionFile).email);
}

TEST(SavedSession, TheEarlierFormIsConvertedOnRead) {
    test::TempWorkdir dir;
    MemoryCredentialStore store;
    write_file("session.json", R"({"email": "ada@example.org", "password": "old secret"})");
    SavedSession s = load_session(store, kSessionFile);
    ASSERT_TRUE(s.complete());
    EXPECT_EQ(*s.password, "old secret");
    EXPECT_EQ(read_file("session.json"), R"({"email": "ada@example.org"})");
    EXPECT_EQ(store.entries.at("ada@example.org"), "old secret");
    // Read again: the same session, now from the store.
    EXPECT_EQ(load_session(store, kSessionFile).password, "old secret");

    // A password without an address is dropped and makes no session.
    write_file("session.json", R"({"password": "stray"})");
    s = load_session(store, kSessionFile);
    EXPECT_FALSE(s.email);
    EXPECT_FALSE(s.password);
    EXPECT_EQ(read_file("session.json"), "{}");
}

TEST(SavedSession, AnUnusableStoreNeverPutsThePasswordInTheFile) {
    test::TempWorkdir dir;
    MemoryCredentialStore store;
    store.usable = false;
    test::CaptureStdout out;
    save_session(store, "ada@example.org", "secret", kSessionFile);
    EXPECT_EQ(read_file("session.json"), R"({"email": "ada@example.org"})");
    EXPECT_EQ(out.count_line(kNotRemembered), 1);
    EXPECT_FALSE(load_session(store, kSessionFile).complete());

    // Converting the earlier form still takes the password out of the file.
    out.clear();
    write_file("session.json", R"({"email": "ada@example.org", "password": "secret"})");
    EXPECT_TRUE(load_session(store, kSessionFile).complete());  // usable for this run's sign-in
    EXPECT_EQ(read_file("session.json"), R"({"email": "ada@example.org"})");
    EXPECT_EQ(out.count_line(kNotRemembered), 1);
    EXPECT_EQ(out.text().find("secret"), std::string::npos);
}

TEST(SavedSession, ClearingRemovesBothHalvesWithTheLogoutLines) {
    test::TempWorkdir dir;
    MemoryCredentialStore store;
    store.entries["someone.else@example.org"] = "theirs";
    save_session(store, "ada@example.org", "secret", kSessionFile);
    test::CaptureStdout out;
    clear_saved_session(store, kSessionFile);
    EXPECT_EQ(out.text(), "session.json has been deleted.\n");
    EXPECT_EQ(read_file("session.json"), "<absent>");
    EXPECT_EQ(store.entries.count("ada@example.org"), 0u);
    EXPECT_EQ(store.entries.count("someone.else@example.org"), 1u);

    out.clear();
    clear_saved_session(store, kSessionFile);
    EXPECT_EQ(out.text(), "session.json does not exist.\n");

    // A broken file is still deleted, quietly apart from the logout's line.
    out.clear();
    write_file("session.json", "not json");
    clear_saved_session(store, kSessionFile);
    EXPECT_EQ(out.text(), "session.json has been deleted.\n");
}

// Local files that cannot be what they should be count as absent, with one line, and are
// written anew at the next save.
TEST(LocalFiles, AFolderAnUnreadableOrADeepFileIsAbsent) {
    test::TempWorkdir dir;
    MemoryCredentialStore store;
    store.set("ada@example.org", "pw");
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"folder", [] { std::filesystem::create_directory("session.json"); }, "it is a folder"},
        {"deep",
         [&] { write_file("session.json", R"({"email": "ada@example.org", "x": )" + deep + "}"); },
         "it is nested too deep"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        test::CaptureStdout out;
        EXPECT_FALSE(load_session(store, kSessionFile).email);
        EXPECT_EQ(out.text(), std::string("session.json cannot be used (") + c.reason +
                                  "); there is no saved session.\n");
        save_session(store, "ada@example.org", "pw", kSessionFile);
        EXPECT_EQ(read_file("session.json"), R"({"email": "ada@example.org"})");
        std::filesystem::remove("session.json");
    }
    // A file of this user that cannot be read (the test may run as root, who reads anything).
    write_file("session.json", R"({"email": "ada@example.org"})");
    std::filesystem::permissions("session.json", std::filesystem::perms::none);
    if (!std::ifstream("session.json")) {
        test::CaptureStdout out;
        EXPECT_FALSE(load_session(store, kSessionFile).email);
        EXPECT_EQ(out.text(),
                  "session.json cannot be used (it cannot be read); there is no saved session.\n");
    }
    std::filesystem::permissions("session.json", std::filesystem::perms::owner_all);
}

TEST(LocalFiles, UserDataAndSettingsThatAreFoldersGiveTheDefaults) {
    test::TempWorkdir dir;
    std::filesystem::create_directory("user_data.json");
    std::filesystem::create_directory("settings.json");
    test::CaptureStdout out;
    EXPECT_EQ(read_user_record_file("user_data.json")->size(), 0u);
    EXPECT_EQ(out.text(),
              "user_data.json cannot be used (it is a folder); starting with an empty record.\n");
    EXPECT_EQ(Settings::load("settings.json").get(setting::smtp_port), "465");
}
