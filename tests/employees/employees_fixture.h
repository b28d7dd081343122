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

#include "account/account_client.h"
#include "app/application_window.h"
#include "employees/EmployeeList.h"
#include "employees/MyEmployees.h"
#include "local_service.h"
#include "platform/curl_http_client.h"
#include "support/app_fixture.h"
#include "support/capture_stdout.h"
#include "ui/widgets.h"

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

// A service that answers each path with what the test sets, for answers the real service
// never gives (missing members, text that is not JSON).
class FakeService {
  public:
    FakeService() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu_);
            std::string key = req.path;
            if (key.rfind("/api/user_data/", 0) == 0) key = "/api/user_data/";
            auto it = answers_.find(key);
            if (it == answers_.end()) {
                res.status = 404;
                res.set_content(R"({"error": "no answer set"})", "application/json");
                return;
            }
            res.status = it->second.first;
            res.set_content(it->second.second, "application/json");
        };
        server_.Post(".*", handler);
        server_.Get(".*", handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~FakeService() {
        server_.stop();
        thread_.join();
    }
    // path: "/api/user_data/" stands for every seat-count path.
    void answer(const std::string& path, int status, std::string body) {
        std::lock_guard lock(mu_);
        answers_[path] = {status, std::move(body)};
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mu_;
    std::map<std::string, std::pair<int, std::string>> answers_;
};

// A loopback address on which nothing listens: the port is bound and let go again.
inline std::string closed_service_url() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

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
        client = std::make_unique<AccountClient>(http, url);
        services.http = &http;
        services.account = client.get();
    }

    // Registers the corporate account with `seats` seats and signs the application in.
    UserRecord sign_up(long long seats) {
        auto [ok, message] = client->register_to_api("Cora", "Porat", "Female", corporate,
                                                     corporate_pw, "Corporal", seats);
        EXPECT_TRUE(ok) << message;
        UserRecord record = client->login_to_api(corporate, corporate_pw);
        EXPECT_NE(record, nullptr);
        return record;
    }
    // Employee logins created behind the page's back (as another window would).
    void add_employees(int n, int first = 1) {
        for (int i = first; i < first + n; ++i)
            ASSERT_EQ(client->create_employee(employee(i), "pw", corporate).status, 201);
    }
    static std::string employee(int i) { return "emp" + std::to_string(i) + "@example.com"; }

    MyEmployees& page() { return *window->page_as<MyEmployees>(PageKind::MyEmployees); }
    EmployeeList& list() { return *window->page_as<EmployeeList>(PageKind::EmployeeList); }
    std::string figure(ui::ItemId id) { return page().canvas()->text(id).toStdString(); }
    std::string available() { return figure(page().available_figure()); }
    std::string active() { return figure(page().active_figure()); }
    void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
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
