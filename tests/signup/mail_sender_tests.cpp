// The mail sender against the SMTPS test server: the message as it arrives, the checks of
// the connection, failures with their texts, and parallel sends.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "signup_fixture.h"
#include "support/canned_service.h"

using namespace stavora;
using namespace stavora::test;

namespace {

// Collects the outcomes that the workers report.
struct Outcomes {
    // Guards got, which the sender's callbacks fill while the test thread waits.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<bool, std::string>> got;
    // The callback holds a plain pointer to this object, so the object must outlive the sends. The
    // tests therefore declare it ahead of the sender, which is destroyed first.
    std::function<void(bool, const std::string&)> callback() {
        return [this](bool ok, const std::string& error) {
            std::lock_guard lock(mu);
            got.emplace_back(ok, error);
            cv.notify_all();
        };
    }
    // Returns false after 20 seconds, so a lost callback fails the test and does not hang it. The
    // count is checked before sleeping too, so outcomes that came in early are not missed. Once
    // all expected outcomes are in, the tests read got without the lock.
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return got.size() >= n; });
    }
};

// The server is one shared instance, so mails of other tests may lie in it; a fresh address per
// test keeps them apart. The settings belong to each test and may be changed freely.
class MailSenderTest : public ::testing::Test {
  protected:
    SmtpPeer& smtp = SmtpPeer::instance();
    Settings settings;
    Outcomes outcomes;
    void SetUp() override { smtp.configure(settings); }
};

}  // namespace

TEST(MailParts, DateLineEndingsAndCharset) {
    EXPECT_EQ(rfc5322_date(1797768000), "Sun, 20 Dec 2026 12:00:00 +0000");
    EXPECT_EQ(rfc5322_date(0), "Thu, 01 Jan 1970 00:00:00 +0000");
    // Covers each kind of line end: a lone LF, a CRLF that must stay one break, a lone CR, and two
    // LFs in a row that become two breaks.
    EXPECT_EQ(to_crlf("a\nb\r\nc\rd\n\n"), "a\r\nb\r\nc\r\nd\r\n\r\n");
    EXPECT_TRUE(is_ascii("Hello Ada,\r\n"));
    EXPECT_FALSE(is_ascii("Hello Zo\xc3\xab,"));
}

TEST_F(MailSenderTest, NonAsciiMailArrivesAsOneUtf8Base64PartWithItsHeaders) {
    const std::string to = fresh_address("utf8");
    // Holds a two-byte and a three-byte UTF-8 character, and bare LFs that must be turned into
    // CRLF before the encoding.
    const std::string body = "Hello Zo\xc3\xab \xe5\xbe\x90,\n\nline two\nBest regards,\nStavora";
    {
        SmtpMailSender sender(settings, smtp.ca_file);
        sender.send(to, "Account Created Successfully", body, outcomes.callback());
        ASSERT_TRUE(outcomes.wait_for(1));
    }
    // Success is reported with an empty error text.
    EXPECT_EQ(outcomes.got[0], (std::pair<bool, std::string>{true, ""}));

    auto mails = smtp.mails_to(to);
    ASSERT_EQ(mails.size(), 1u);
    auto& m = mails[0];
    EXPECT_EQ(m["auth_user"], smtp.user);
    EXPECT_EQ(m["mail_from"], "<" + smtp.user + ">");
    EXPECT_EQ(m["rcpt_to"], nlohmann::json::array({"<" + to + ">"}));
    EXPECT_EQ(m["headers"]["From"], smtp.user);
    EXPECT_EQ(m["headers"]["To"], to);
    EXPECT_EQ(m["headers"]["Subject"], "Account Created Successfully");
    EXPECT_TRUE(m["headers"].contains("Date"));
    EXPECT_FALSE(m["headers"].contains("Cc"));
    EXPECT_FALSE(m["headers"].contains("Bcc"));
    EXPECT_EQ(m["content_type"], "multipart/mixed");
    ASSERT_EQ(m["parts"].size(), 1u);
    EXPECT_EQ(m["parts"][0]["content_type"], "text/plain");
    EXPECT_EQ(m["parts"][0]["charset"], "utf-8");
    EXPECT_EQ(m["parts"][0]["transfer_encoding"], "base64");
    // The server gives the decoded text, so this compares the content behind the base64, line ends
    // included.
    EXPECT_EQ(m["parts"][0]["text"], to_crlf(body));
    EXPECT_FALSE(m["bare_lf"]) << "every line of the message ends in CRLF";
    // The dialogue ended with QUIT on the mail's connection.
    EXPECT_NE(smtp.connection_log().find(std::to_string(m["connection"].get<int>()) + " quit\n"),
              std::string::npos);
}

TEST_F(MailSenderTest, AsciiMailIsUsAscii) {
    const std::string to = fresh_address("ascii");
    {
        SmtpMailSender sender(settings, smtp.ca_file);
        sender.send(to, "Password Reset Code", "Your reset code is: AB12CD", outcomes.callback());
        ASSERT_TRUE(outcomes.wait_for(1));
    }
    EXPECT_TRUE(outcomes.got[0].first) << outcomes.got[0].second;
    auto mails = smtp.mails_to(to);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["content_type"], "multipart/mixed");
    ASSERT_EQ(mails[0]["parts"].size(), 1u);
    // The charset follows from the body: without a byte above 127 the mail is labelled us-ascii.
    EXPECT_EQ(mails[0]["parts"][0]["charset"], "us-ascii");
    EXPECT_EQ(mails[0]["parts"][0]["text"], "Your reset code is: AB12CD");
}

TEST_F(MailSenderTest, TwoQuickSendsGoOverTwoConnections) {
    const std::string a = fresh_address("first"), b = fresh_address("second");
    {
        SmtpMailSender sender(settings, smtp.ca_file);
        sender.send(a, "One", "first", outcomes.callback());
        sender.send(b, "Two", "second", outcomes.callback());
        ASSERT_TRUE(outcomes.wait_for(2));
    }
    // The two sends run in parallel and may finish in either order, so the outcomes are checked
    // together and not matched to a and b.
    EXPECT_TRUE(outcomes.got[0].first && outcomes.got[1].first);
    auto ma = smtp.mails_to(a), mb = smtp.mails_to(b);
    ASSERT_EQ(ma.size(), 1u);
    ASSERT_EQ(mb.size(), 1u);
    EXPECT_NE(ma[0]["connection"], mb[0]["connection"]);
}

// Every failure ends the attempt with the error's text; nothing arrives, the password
// never shows in the text.
TEST_F(MailSenderTest, FailuresReportTheErrorText) {
    struct Case {
        const char* name;
        // Works on copies of the settings and the CA path, so each row breaks one thing and leaves
        // the next row intact. The row with the refused recipient changes nothing: there the
        // address alone makes the server answer 550.
        std::function<void(Settings&, std::string& ca)> change;
        std::string to;
        // A part is enough, as the rest of the wording comes from the layers below. "onnect", for
        // example, matches with a capital or a small c.
        const char* expected;  // part of the error text
    } cases[] = {
        {"wrong password",
         [](Settings& s, std::string&) { s.set(setting::smtp_password, "not-it"); },
         fresh_address("denied"), "Login denied"},
        {"unknown CA (system CAs only)", [](Settings&, std::string& ca) { ca.clear(); },
         fresh_address("untrusted"), "SSL"},
        {"host name not in the certificate",
         [](Settings& s, std::string&) { s.set(setting::smtp_host, "127.0.0.1"); },
         fresh_address("mismatch"), "127.0.0.1"},
        {"nothing listening",
         [](Settings& s, std::string&) {
             // Asked for when the row runs and not when the table is built, which leaves less time
             // for something else to take the port.
             s.set(setting::smtp_port, std::to_string(closed_port()));
         },
         fresh_address("closed"), "onnect"},
        {"recipient refused", [](Settings&, std::string&) {}, fresh_address("refused"), "550"},
        {"no server set", [](Settings& s, std::string&) { s.set(setting::smtp_host, ""); },
         fresh_address("unset"), "no outgoing mail server is set"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s = settings;
        std::string ca = smtp.ca_file;
        c.change(s, ca);
        // A new collector per row, so got[0] is this row's outcome. It stands outside the block
        // because the sender must go first.
        Outcomes o;
        {
            SmtpMailSender sender(s, ca);
            sender.send(c.to, "Subject", "Body", o.callback());
            ASSERT_TRUE(o.wait_for(1));
        }
        EXPECT_FALSE(o.got[0].first);
        EXPECT_NE(o.got[0].second.find(c.expected), std::string::npos) << o.got[0].second;
        // Error texts may end up printed, so the account's password must not appear in them.
        EXPECT_EQ(o.got[0].second.find(smtp.password), std::string::npos);
        EXPECT_TRUE(smtp.mails_to(c.to).empty());
    }
}

TEST_F(MailSenderTest, SettingsAreReadAtEachSend) {
    SmtpMailSender sender(settings, smtp.ca_file);
    const std::string a = fresh_address("before"), b = fresh_address("after");
    sender.send(a, "S", "B", outcomes.callback());
    // Changed right after the first send, whose worker may not have begun yet. The first mail must
    // still go out with the old password, so send() has to take its values at the call and not
    // later in the worker.
    settings.set(setting::smtp_password, "changed");
    sender.send(b, "S", "B", outcomes.callback());
    ASSERT_TRUE(outcomes.wait_for(2));
    EXPECT_EQ(smtp.mails_to(a).size(), 1u);
    EXPECT_TRUE(smtp.mails_to(b).empty());
}

TEST_F(MailSenderTest, HeaderInjectionIsRefused) {
    const std::string to = fresh_address("inject");
    {
        SmtpMailSender sender(settings, smtp.ca_file);
        // The line break would end the To header and begin a Bcc header of its own. The send has
        // to fail and still report through the callback.
        sender.send(to + "\r\nBcc: other@example.org", "S", "B", outcomes.callback());
        ASSERT_TRUE(outcomes.wait_for(1));
    }
    EXPECT_FALSE(outcomes.got[0].first);
    EXPECT_TRUE(smtp.mails_to(to).empty());
}

// An address that a recipient list would split goes into the envelope and the To header as
// one mailbox, its local part quoted.
TEST_F(MailSenderTest, AnAddressWithSpecialsArrivesAsOneQuotedMailbox) {
    const std::string to = "list,cc;" + fresh_address("quoted");
    // Quotes what stands before the at sign: a,b;c@host becomes "a,b;c"@host. Unquoted, the comma
    // and semicolon could be read as separators between several recipients.
    const std::string quoted = "\"" + to.substr(0, to.find('@')) + "\"" + to.substr(to.find('@'));
    {
        SmtpMailSender sender(settings, smtp.ca_file);
        sender.send(to, "Password Reset Code", "Your reset code is: AB12CD", outcomes.callback());
        ASSERT_TRUE(outcomes.wait_for(1));
    }
    EXPECT_TRUE(outcomes.got[0].first) << outcomes.got[0].second;
    // Looked up in the quoted form, since that is how the address stands in the envelope.
    auto mails = smtp.mails_to(quoted);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["rcpt_to"], nlohmann::json::array({"<" + quoted + ">"}));
    EXPECT_EQ(mails[0]["headers"]["To"], quoted);
}
