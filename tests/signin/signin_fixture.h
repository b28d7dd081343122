/*
 * Sets up a whole sign-in application for tests: generated pictures on disk, one account service
 * process on loopback, and a window whose page factories are swapped by page kind. A test
 * constructs SigninApp, may then change its services or overwrite pictures, and calls start(),
 * which has to come before login(), tutorial() or probe() because they dereference the window's
 * pages. The client talks to the address that the service printed at its start. Accounts therefore
 * outlive a single test, and fresh_email keeps tests from colliding. The probes write to a log
 * owned by SigninApp, which shows the order in which pages received the user record.
 */
#pragma once
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/account/account_client.h"
#include "core/platform/curl_http_client.h"
#include "gui/content/TutorialPage.h"
#include "gui/shell/page.h"
#include "gui/signin/LoginPage.h"
#include "gui/signin/StartPage.h"
#include "gui/window/application_window.h"
#include "gui/window/page_factory.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace stavora::test {

// Plain pictures of the sizes the installation's assets have, so the pages' click areas
// (and the parts of the visibility control that the password field leaves free) are real.
inline void write_png(const std::filesystem::path& file, int w, int h, const QColor& color) {
    // QImage::save does not create folders, so the parent has to exist first.
    std::filesystem::create_directories(file.parent_path());
    QImage img(w, h, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels until it is filled.
    img.fill(color);
    img.save(QString::fromStdString(file.string()), "PNG");
}

inline void write_signin_assets(const std::filesystem::path& program) {
    struct A {
        const char* folder;
        const char* file;
        int w, h;
        const char* color;
    };
    static const A assets[] = {
        {"Landingassets", "image_1.png", 96, 96, "#2180C6"},
        {"Landingassets", "image_2.png", 540, 560, "#191919"},
        {"Landingassets", "image_3.png", 150, 50, "#2180C6"},
        {"Landingassets", "image_4.png", 150, 50, "#2B2B2B"},
        {"Landingassets", "image_5.png", 1000, 36, "#2B2B2B"},
        {"loginassets/frame0", "image_1.png", 150, 100, "#2B2B2B"},
        {"loginassets/frame0", "image_2.png", 540, 560, "#191919"},
        {"loginassets/frame0", "image_3.png", 520, 460, "#F4F6F8"},
        {"loginassets/frame0", "image_4.png", 96, 96, "#2180C6"},
        {"loginassets/frame0", "image_5.png", 339, 46, "#DDDDDD"},
        {"loginassets/frame0", "image_6.png", 330, 36, "#C0C8D0"},
        {"loginassets/frame0", "entry_1.png", 331, 36, "#FFFFFF"},
        {"loginassets/frame0", "entry_2.png", 296, 36, "#FFFFFF"},
        {"loginassets/frame0", "image_7.png", 124, 40, "#2180C6"},
        {"loginassets/frame0", "image_8.png", 44, 44, "#2B2B2B"},
    };
    // Folder and file are joined below the program folder, so the third row becomes
    // Landingassets/image_3.png at 150 by 50 pixels.
    for (const auto& a : assets) write_png(program / a.folder / a.file, a.w, a.h, QColor(a.color));
    std::filesystem::create_directories(program / "Tutorial");
}

// The account service of the build, on a free loopback port, for the whole test program.
class AccountServer {
  public:
    // The service starts at the first call, not at program start, and is shared until the program
    // exits. If the constructor throws, the next call tries again.
    static AccountServer& instance() {
        static AccountServer server;
        return server;
    }
    const std::string& base_url() const { return base_url_; }

    // Registers an account through the real register call (a fresh client each time).
    void register_account(const std::string& email, const std::string& password,
                          const std::string& type, const std::string& first = "Ada",
                          const std::string& last = "Lovelace") {
        CurlHttpClient http;
        SystemClock clock;
        AccountClient client(http, base_url_, clock);
        std::optional<long long> seats;
        // Only this type sends a seat count; for other types the optional stays empty.
        if (type == "Corporal") seats = 5;
        const auto registered =
            client.register_to_api(first, last, "Female", email, password, type, seats);
        // A failed ASSERT returns from this helper only, so the calling test carries on and
        // reports the failure beside its own.
        ASSERT_TRUE(registered.ok()) << registered.message();
    }

    // An employee login created by its corporate account.
    void create_employee(const std::string& corporate, const std::string& corporate_pw,
                         const std::string& email, const std::string& password) {
        CurlHttpClient http;
        SystemClock clock;
        AccountClient client(http, base_url_, clock);
        // The login comes first and on the same client that makes the creation call. If it fails,
        // the ASSERT returns before any employee is requested.
        ASSERT_TRUE(client.login_to_api(corporate, corporate_pw));
        ASSERT_EQ(client.create_employee(email, password, corporate).status(), 201);
    }

    ~AccountServer() {
        // Asks the process to end and gives it up to five seconds; if it is still running then,
        // the destructor of QProcess kills it.
        proc_.terminate();
        proc_.waitForFinished(5000);
    }

  private:
    AccountServer() {
        // The process id in the folder name keeps test programs that run at the same time from
        // sharing account data.
        data_ = std::filesystem::temp_directory_path() /
                ("stavora-account-" + std::to_string(::getpid()));
        std::filesystem::create_directories(data_);
        const auto exe = program_dir() / "stavora-account-service";
        proc_.setProgram(QString::fromStdString(exe.string()));
        // Port 0 lets the system pick a free port, so the real address is known only from the
        // service's output, read below.
        proc_.setArguments({"--host", "127.0.0.1", "--port", "0", "--data-dir",
                            QString::fromStdString(data_.string()), "--hash-cost", "test",
                            "--attempts-per-address", "0", "--attempts-per-client", "0"});
        // Keeps error output out of the text that is searched for the address.
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        proc_.start();
        if (!proc_.waitForStarted(10000)) throw std::runtime_error("account service did not start");
        // "Listening on http://127.0.0.1:PORT"
        QByteArray out;
        // Output can arrive in pieces, so it is gathered until a line break is seen. The wait
        // returns false after ten seconds without output or when the process ends, and the check
        // below then decides.
        while (!out.contains('\n') && proc_.waitForReadyRead(10000))
            out += proc_.readAllStandardOutput();
        const QString line = QString::fromUtf8(out).trimmed();
        const int at = line.indexOf("http://");
        if (at < 0)
            throw std::runtime_error("account service gave no address: " + line.toStdString());
        base_url_ = line.mid(at).toStdString();
    }

    QProcess proc_;
    std::filesystem::path data_;
    std::string base_url_;
};

// Stands in for a page of another family member: records what it receives, in order.
class ProbePage : public Page {
  public:
    // The log is borrowed, not owned: it may be null, otherwise it must outlive the page.
    ProbePage(QWidget* parent, Controller& c, Services& s, PageKind kind,
              std::vector<PageKind>* log)
        : Page(parent, c, s, QString()), kind_(kind), log_(log) {
        make_canvas();
    }
    void update_user_data(const UserRecord& r) override {
        // Throwing comes before any change, so a failed hand-over leaves both the stored record
        // and the log as they were.
        if (throws) throw TransportError("seat counts unreachable");
        given = r;
        if (log_) log_->push_back(kind_);
    }
    UserRecord given;
    // A test sets this to make the next hand-overs fail with a transport error.
    bool throws = false;

  private:
    PageKind kind_;
    std::vector<PageKind>* log_;
};

// A window with the sign-in pages built for real over generated assets, the real account
// service and client, and probes for the pages of the two families.
struct SigninApp : AppFixture {
    std::filesystem::path program = workdir.path() / "program";
    CurlHttpClient http{std::chrono::milliseconds(2000), std::chrono::milliseconds(5000)};
    // Declared after http, so it is destroyed before the HTTP client it was built on.
    std::unique_ptr<AccountClient> client;
    std::vector<PageKind> received;  // the probes' hand-over order
    // Each start has timers of its own: a closed window's pending tasks never run.
    std::unique_ptr<ManualScheduler> timers;
    // Declared last so that it is destroyed first, while the timers, the log and the client that
    // its pages were given still exist.
    std::unique_ptr<ApplicationWindow> window;

    // The default argument is evaluated only when no URL is passed, so a test that gives its own
    // address does not start the service.
    explicit SigninApp(std::string base_url = AccountServer::instance().base_url()) {
        write_signin_assets(program);
        services.paths.program_dir = program;
        use_service(std::move(base_url));
    }

    void use_service(std::string base_url) {
        // The assignment destroys the previous client, so services.account must be pointed at the
        // new one before anything uses it again.
        client = std::make_unique<AccountClient>(http, std::move(base_url), clock);
        services.http = &http;
        services.account = client.get();
    }

    // Tells start() which kinds get a ProbePage; probe() may be called only for these.
    static bool probed(PageKind k) {
        switch (k) {
            case PageKind::Dashboard:
            case PageKind::CorporateDashboard:
            case PageKind::MonitorPage:
            case PageKind::CorporateMonitorPage:
            case PageKind::ProfilePage:
            case PageKind::CorporateProfilePage:
            case PageKind::MyEmployees:
            case PageKind::RewardPage:
                return true;
            default:
                return false;
        }
    }

    // Builds (or rebuilds: a new start of the application) the window.
    ApplicationWindow& start() {
        // The old window goes first, while its scheduler is still alive, and the log is emptied
        // for the new run. The new scheduler must be in services before the window is built from
        // them.
        window.reset();
        received.clear();
        timers = std::make_unique<ManualScheduler>();
        services.scheduler = timers.get();
        ApplicationWindow::Options opt;
        // Keeps the default entries and their order and replaces only how each page is made.
        for (auto& e : opt.pages) {
            const PageKind k = e.kind;
            if (k == PageKind::StartPage)
                e.make = [](QWidget* p, Controller& c, Services& s, const UserRecord&) -> Page* {
                    return new StartPage(p, c, s);
                };
            else if (k == PageKind::LoginPage)
                e.make = [](QWidget* p, Controller& c, Services& s, const UserRecord&) -> Page* {
                    return new LoginPage(p, c, s);
                };
            else if (k == PageKind::TutorialPage)
                e.make = [](QWidget* p, Controller& c, Services& s, const UserRecord& m) -> Page* {
                    return new TutorialPage(p, c, s, m);
                };
            else if (probed(k))
                e.make = [this, k](QWidget* p, Controller& c, Services& s,
                                   const UserRecord&) -> Page* {
                    // The kind is captured by value because it is local to the loop; the log
                    // belongs to this fixture, which the window does not outlive.
                    return new ProbePage(p, c, s, k, &received);
                };
            else
                // Pages outside signing in stand empty here, so these tests need only their own
                // pictures.
                e.make = [](QWidget* p, Controller& c, Services& s, const UserRecord&) -> Page* {
                    return new EmptyPage(p, c, s);
                };
        }
        window = std::make_unique<ApplicationWindow>(services, std::move(opt));
        return *window;
    }

    // Valid only after start(), and the reference dies at the next start(), which rebuilds the
    // pages.
    LoginPage& login() { return *window->page_as<LoginPage>(PageKind::LoginPage); }
    TutorialPage& tutorial() { return *window->page_as<TutorialPage>(PageKind::TutorialPage); }
    ProbePage& probe(PageKind k) { return *window->page_as<ProbePage>(k); }

    std::string session_file() const {
        std::ifstream in(workdir.path() / "session.json", std::ios::binary);
        // A marker instead of an empty string, so a missing file can be told from an empty one.
        if (!in) return "<absent>";
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// A unique address per test, so tests share one service without meeting.
inline std::string fresh_email(const std::string& tag) {
    static int n = 0;
    return tag + "." + std::to_string(::getpid()) + "." + std::to_string(++n) + "@example.org";
}

}  // namespace stavora::test
