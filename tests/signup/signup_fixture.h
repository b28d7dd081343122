#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/account/account_client.h"
#include "core/platform/curl_http_client.h"
#include "core/platform/smtp_mail_sender.h"
#include "gui/window/application_window.h"
#include "local_service.h"
#include "recording_http.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace stavora::test {

// Runs the window's event loop until `done` holds or `limit` passes; true when it held.
// It waits for events (the mail workers post theirs), never for a fixed time.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QTimer wake;  // bounds each wait for an event
    wake.start(50);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The SMTPS test server: the one that tests/peers/start-smtp.sh started for the run
// (STAVORA_TEST_SMTP_*), or else one started here for this test program.
class SmtpPeer {
  public:
    static SmtpPeer& instance() {
        static SmtpPeer peer;
        return peer;
    }
    std::string host, port, ca_file, user, password;
    std::filesystem::path spool;

    // What the server received for this recipient, in arrival order: the summary that the
    // server wrote (envelope, headers, decoded parts) plus "raw", the message as sent.
    std::vector<nlohmann::json> mails_to(const std::string& address) const {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(spool))
            for (auto& e : std::filesystem::directory_iterator(spool))
                if (e.path().extension() == ".json") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        std::vector<nlohmann::json> out;
        for (auto& f : files) {
            auto j = nlohmann::json::parse(read_file(f));
            for (auto& r : j["rcpt_to"])
                if (r == "<" + address + ">") {
                    auto raw = f;
                    j["raw"] = read_file(raw.replace_extension(".eml"));
                    out.push_back(j);
                }
        }
        return out;
    }
    // Lines "<connection> quit" or "<connection> closed without QUIT".
    std::string connection_log() const { return read_file(spool / "connections.log"); }

    // The server's account as the account service sends through it.
    SmtpAccount account() const {
        SmtpAccount a;
        a.host = host;
        a.port = std::stoi(port);
        a.user = user;
        a.password = password;
        a.ca_file = ca_file;
        a.timeout_ms = 8000;
        return a;
    }

    // Points the settings at this server with the right account.
    void configure(Settings& s) const {
        s.set(setting::smtp_host, host);
        s.set(setting::smtp_port, port);
        s.set(setting::smtp_user, user);
        s.set(setting::smtp_password, password);
    }

    ~SmtpPeer() {
        if (proc_) {
            proc_->kill();
            proc_->waitForFinished(5000);
            std::error_code ec;
            std::filesystem::remove_all(own_dir_, ec);
        }
    }

  private:
    SmtpPeer() {
        auto env = [](const char* n) {
            const char* v = std::getenv(n);
            return std::string(v ? v : "");
        };
        if (!env("STAVORA_TEST_SMTP_PORT").empty() && !env("STAVORA_TEST_SMTP_PASSWORD").empty()) {
            host = env("STAVORA_TEST_SMTP_HOST");
            port = env("STAVORA_TEST_SMTP_PORT");
            ca_file = env("STAVORA_TEST_SMTP_CA_FILE");
            user = env("STAVORA_TEST_SMTP_USER");
            password = env("STAVORA_TEST_SMTP_PASSWORD");
            spool = env("STAVORA_TEST_SMTP_SPOOL");
            return;
        }
        own_dir_ =
            std::filesystem::temp_directory_path() / ("stavora-smtp-" + std::to_string(::getpid()));
        std::filesystem::create_directories(own_dir_);
        spool = own_dir_ / "spool";
        user = "mailer@stavora.test";
        std::random_device rd;
        for (int i = 0; i < 20; ++i) password += "abcdefghijklmnopqrstuvwxyz0123456789"[rd() % 36];
        host = "localhost";
        proc_ = std::make_unique<QProcess>();
        QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
        penv.insert("STAVORA_TEST_SMTP_PASSWORD", QString::fromStdString(password));
        proc_->setProcessEnvironment(penv);
        proc_->setProgram("/usr/bin/python3");
        proc_->setArguments(
            {QString::fromStdString((source_dir() / "tests/peers/smtps_server.py").string()),
             "--dir", QString::fromStdString(own_dir_.string()), "--spool",
             QString::fromStdString(spool.string()), "--user", QString::fromStdString(user)});
        proc_->start();
        if (!proc_->waitForStarted(10000))
            throw std::runtime_error("SMTPS test server did not start");
        QByteArray out;
        while (!out.contains('\n') && proc_->waitForReadyRead(20000))
            out += proc_->readAllStandardOutput();
        const QString line = QString::fromUtf8(out).trimmed();  // SMTPS ready on H:P ca=FILE
        const int colon = line.indexOf(':'), ca = line.indexOf(" ca=");
        if (!line.startsWith("SMTPS ready on ") || colon < 0 || ca < 0)
            throw std::runtime_error("SMTPS test server: " + line.toStdString() +
                                     proc_->readAllStandardError().toStdString());
        port = line.mid(colon + 1, ca - colon - 1).toStdString();
        ca_file = line.mid(ca + 4).toStdString();
    }

    std::unique_ptr<QProcess> proc_;
    std::filesystem::path own_dir_;
};

// A unique address per test.
inline std::string fresh_address(const std::string& tag) {
    static int n = 0;
    return tag + "." + std::to_string(::getpid()) + "." + std::to_string(++n) + "@example.org";
}

// The window with the real account service on loopback (in-process, on its own SQLite
// store), the real account client over curl, and the real mail sender aimed at the SMTPS
// test server. Account calls are recorded on their way out.
struct SignupApp : AppFixture {
    // The account the service mails reset codes from: the SMTPS test server's.
    std::shared_ptr<SmtpAccount> service_mail =
        std::make_shared<SmtpAccount>(SmtpPeer::instance().account());
    LocalService service{Backend::sqlite, unlimited(service_mail)};
    CurlHttpClient curl{std::chrono::milliseconds(2000), std::chrono::milliseconds(5000)};
    RecordingHttp http{curl};
    std::unique_ptr<AccountClient> client;
    std::unique_ptr<ApplicationWindow> window;
    // Declared after the window: it is destroyed first and waits for its mails, so every
    // outcome reaches a page that still exists.
    std::unique_ptr<SmtpMailSender> mail;
    SmtpPeer& smtp = SmtpPeer::instance();

    static server::ServiceOptions unlimited(std::shared_ptr<SmtpAccount> mail = nullptr) {
        server::ServiceOptions o;
        o.attempts.per_address = 0;
        o.attempts.per_client = 0;
        if (mail)
            o.send_mail = [mail](const std::string& to, const std::string& subject,
                                 const std::string& body) {
                return smtp_deliver(*mail, to, subject, body, std::time(nullptr));
            };
        return o;
    }

    explicit SignupApp(std::string base_url = {}) {
        client = std::make_unique<AccountClient>(http, base_url.empty() ? service.url() : base_url,
                                                 clock);
        services.http = &http;
        services.account = client.get();
        smtp.configure(settings);
        mail = std::make_unique<SmtpMailSender>(settings, smtp.ca_file);
        services.mail = mail.get();
        window = std::make_unique<ApplicationWindow>(services);
    }
    ~SignupApp() {
        mail.reset();
        window.reset();
    }

    template <class T>
    T& page(PageKind k) {
        return *window->page_as<T>(k);
    }

    // Bodies of the account calls to this path, as JSON.
    std::vector<nlohmann::ordered_json> sent_to(const std::string& path) const {
        std::vector<nlohmann::ordered_json> out;
        for (auto& c : http.calls)
            if (c.url.size() >= path.size() &&
                c.url.compare(c.url.size() - path.size(), path.size(), path) == 0)
                out.push_back(c.body ? nlohmann::ordered_json::parse(*c.body)
                                     : nlohmann::ordered_json());
        return out;
    }
};

}  // namespace stavora::test
