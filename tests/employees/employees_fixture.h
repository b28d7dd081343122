#pragma once
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/account/account_client.h"
#include "core/platform/curl_http_client.h"
#include "gui/employees/EmployeeList.h"
#include "gui/employees/MyEmployees.h"
#include "gui/ui/widgets.h"
#include "gui/window/application_window.h"
#include "local_service.h"
#include "support/app_fixture.h"
#include "support/canned_service.h"
#include "support/capture_stdout.h"

namespace stavora::test {

// Passes requests on to the real client and counts them; can drop the seat-count call as a
// failed connection would.
class CountingHttp : public HttpClient {
  public:
    explicit CountingHttp(HttpClient& inner) : inner_(inner) {}
    HttpResponse request(const std::string& method, const std::string& url,
                         const std::optional<std::string>& body,
                         const HttpHeaders& headers) override {
        ++calls;
        urls.push_back(method + " " + url);
        if (drop_seat_counts && url.find("/api/user_data/") != std::string::npos)
            throw TransportError("connection reset");
        return inner_.request(method, url, body, headers);
    }
    int calls = 0;
    std::vector<std::string> urls;
    bool drop_seat_counts = false;

  private:
    HttpClient& inner_;
};

// A service that answers each path with what the test sets ("/api/user_data/" stands for every
// seat-count path); a path without an answer is refused.
struct FakeService : CannedService {
    FakeService() : CannedService(404, R"({"error": "no answer set"})") {}
};

// The whole window with the real pages, over the real account service on loopback.
struct EmployeesApp : AppFixture {
    LocalService svc;
    CurlHttpClient curl{std::chrono::seconds(5), std::chrono::seconds(20)};
    CountingHttp http{curl};
    std::unique_ptr<AccountClient> client;
    std::unique_ptr<ApplicationWindow> window;
    const std::string corporate = "cora@example.com";
    const std::string corporate_pw = "corp pw";

    EmployeesApp() {
        use_service(svc.url());
        window = std::make_unique<ApplicationWindow>(services);
    }

    // Points the application at another service (the client forgets its sign-in).
    void use_service(const std::string& url) {
        client = std::make_unique<AccountClient>(http, url, clock);
        services.http = &http;
        services.account = client.get();
    }

    // Registers the corporate account with `seats` seats and signs the application in.
    UserRecord sign_up(long long seats) {
        const auto registered = client->register_to_api("Cora", "Porat", "Female", corporate,
                                                        corporate_pw, "Corporal", seats);
        EXPECT_TRUE(registered.ok()) << registered.message();
        UserRecord record = client->login_to_api(corporate, corporate_pw).value_or(nullptr);
        EXPECT_NE(record, nullptr);
        return record;
    }
    // Employee logins created behind the page's back (as another window would).
    void add_employees(int n, int first = 1) {
        for (int i = first; i < first + n; ++i)
            ASSERT_EQ(client->create_employee(employee(i), "pw", corporate).status(), 201);
    }
    static std::string employee(int i) { return "emp" + std::to_string(i) + "@example.com"; }

    MyEmployees& page() { return *window->page_as<MyEmployees>(PageKind::MyEmployees); }
    EmployeeList& list() { return *window->page_as<EmployeeList>(PageKind::EmployeeList); }
    std::string figure(ui::ItemId id) { return page().canvas()->text(id).toStdString(); }
    std::string available() { return figure(page().available_figure()); }
    std::string active() { return figure(page().active_figure()); }
    void click(QAbstractButton* b) {
        QTest::mouseClick(b, Qt::LeftButton);
        QCoreApplication::processEvents();  // a clicked button acts once the click is delivered
    }
};

// Collects what std::cerr receives while it lives.
class CaptureStderr {
  public:
    CaptureStderr() : old_(std::cerr.rdbuf(buf_.rdbuf())) {}
    ~CaptureStderr() { std::cerr.rdbuf(old_); }
    std::string text() const { return buf_.str(); }

  private:
    std::stringstream buf_;
    std::streambuf* old_;
};

}  // namespace stavora::test
