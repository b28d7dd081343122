/*
 * Checks the credential store and the session functions built on it, first with a working keyring
 * and then without a session bus. The two keyring tests share kTestService, so each removes its
 * entries before it ends. For the case without a bus, the last test starts this same executable
 * again with a dead bus address, lets it run the disabled test, and judges it by exit code and
 * output.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gui/platform/keychain_store.h"
#include "gui/shell/session.h"
#include "support/capture_stdout.h"
#include "support/temp_dir.h"

using namespace stavora;

namespace {

// A service name of the test's own, so a developer's real entries are never touched.
const QString kTestService =
    QStringLiteral("Stavora test %1").arg(QCoreApplication::applicationPid());

// Only the presence of the variable counts; an empty value is enough.
bool inside_peers() { return std::getenv("STAVORA_PEERS_INSIDE") != nullptr; }

// A file that cannot be opened gives an empty string, so a comparison with the expected text fails
// instead of the read.
std::string read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// The real Secret Service: tests/peers/run-with-peers.sh provides a private bus with an
// unlocked keyring. Outside it the test is skipped rather than touching the user's keyring.
TEST(KeychainStore, KeepsOneEntryPerAddressAcrossInstances) {
    if (!inside_peers()) GTEST_SKIP() << "needs tests/peers/run-with-peers.sh";
    {
        // The inner scope destroys this store before the next one is built, so the values read
        // later cannot come from the first object's memory.
        KeychainCredentialStore store(kTestService);
        ASSERT_TRUE(store.set("ada@example.org", "first secret"));
        ASSERT_TRUE(store.set("bob@example.org", "second secret"));
        // The second set for the same address must overwrite: the get below expects the replaced
        // secret, and bob's entry stays as it was.
        ASSERT_TRUE(store.set("ada@example.org", "replaced secret"));
    }
    // A new instance (the next start of the application) sees the entries.
    KeychainCredentialStore store(kTestService);
    EXPECT_EQ(store.get("ada@example.org"), "replaced secret");
    EXPECT_EQ(store.get("bob@example.org"), "second secret");
    EXPECT_EQ(store.get("nobody@example.org"), std::nullopt);
    // A missing entry is not a failure of the store.
    EXPECT_TRUE(store.usable());
    EXPECT_TRUE(store.remove("ada@example.org"));
    // Removing an entry that is already gone still reports success.
    EXPECT_TRUE(store.remove("ada@example.org"));
    EXPECT_EQ(store.get("ada@example.org"), std::nullopt);
    EXPECT_EQ(store.get("bob@example.org"), "second secret");
    EXPECT_TRUE(store.remove("bob@example.org"));
}

TEST(KeychainStore, SavedSessionRoundTripAndClearing) {
    if (!inside_peers()) GTEST_SKIP() << "needs tests/peers/run-with-peers.sh";
    test::TempWorkdir dir;
    {
        KeychainCredentialStore store(kTestService);
        // The umlauts and quotes would show any loss in encoding or escaping on the way into the
        // keyring and back.
        save_session(store, "ada@example.org", "pässwörd \"quoted\"", kSessionFile);
    }
    // Comparing the whole file shows that the password is not in it, and fixes the exact spacing
    // of the JSON.
    EXPECT_EQ(read_file("session.json"), R"({"email": "ada@example.org"})");
    KeychainCredentialStore store(kTestService);
    SavedSession s = load_session(store, kSessionFile);
    // Stops the test before the next line dereferences an absent password.
    ASSERT_TRUE(s.complete());
    EXPECT_EQ(*s.password, "pässwörd \"quoted\"");
    {
        test::CaptureStdout out;
        clear_saved_session(store, kSessionFile);
    }
    EXPECT_EQ(store.get("ada@example.org"), std::nullopt);
    EXPECT_FALSE(load_session(store, kSessionFile).email);
}

// Run in a child process whose session bus address leads nowhere (see below).
TEST(KeychainFallback, DISABLED_ChildWithoutBus) {
    test::TempWorkdir dir;
    KeychainCredentialStore store(kTestService);
    test::CaptureStdout out;
    save_session(store, "ada@example.org", "secret", kSessionFile);
    // Unlike a missing entry, a bus that cannot be reached makes the store unusable.
    EXPECT_FALSE(store.usable());
    EXPECT_EQ(read_file("session.json"), R"({"email": "ada@example.org"})");
    // The address still comes from the file but its password cannot be fetched, so the session is
    // incomplete.
    SavedSession s = load_session(store, kSessionFile);
    EXPECT_FALSE(s.complete());
    clear_saved_session(store, kSessionFile);
    // Taken after saving, loading and clearing have all met the dead bus, so a count of one means
    // the warning is not repeated.
    const std::string text = out.text();
    EXPECT_EQ(
        out.count_line("The credential store cannot be used; the session will not be remembered."),
        1);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    // Written to stderr because stdout is still captured here; the parent searches this text for
    // the password too.
    std::cerr << "CHILD-STDOUT<<" << text << ">>" << std::endl;
}

TEST(KeychainFallback, WithoutASessionBusTheSessionIsNotRememberedAndNothingHangs) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/stavora-no-bus");
    // D-Bus can also find or launch a session bus through the X display, so that way is closed as
    // well.
    env.remove("DISPLAY");
    child.setProcessEnvironment(env);
    // The first flag lifts the DISABLED_ prefix, which keeps the child test out of ordinary runs.
    // The filter limits the child to that one test, so it does not start a further child.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=KeychainFallback.DISABLED_ChildWithoutBus"});
    // The limit is 60000 ms, one minute. On a timeout the test returns, and the QProcess
    // destructor kills the child.
    ASSERT_TRUE(child.waitForFinished(60000)) << "the child hung";
    const QString err = QString::fromUtf8(child.readAllStandardError());
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << err.toStdString();
    // A filter that matches nothing also exits with 0, so the summary line is needed to show that
    // the one test ran.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_FALSE(err.contains("secret")) << err.toStdString();
}
