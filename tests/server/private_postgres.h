#pragma once
#include <string>

namespace stavora::test {

// A PostgreSQL cluster of one test's own, in a temporary folder on a free loopback port, for
// tests that restart or stop the server (the shared test server must stay up for the others).
// Not started when no PostgreSQL server is installed: then url() is "".
class PrivatePostgres {
  public:
    PrivatePostgres();
    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

    const std::string& url() const { return url_; }
    // pg_ctl restart -m fast; true once the server accepts connections again.
    bool restart_fast();
    // SIGSTOP or SIGCONT to the server and all its processes.
    void signal_all(int sig);

  private:
    bool pg_ctl(const std::string& args);
    std::string bindir_, dir_, url_, as_user_;
};

}  // namespace stavora::test
