/*
 * Runs a throwaway PostgreSQL cluster by calling the installed server's command-line tools through
 * the shell. The constructor finds the tools, runs initdb in a new temporary folder and starts the
 * server on a random loopback port; url_ is set only once that start succeeds, so an empty URL
 * also stands for a failed setup. Later calls reach the server through its data folder, which the
 * destructor deletes after the stop.
 */
#include "private_postgres.h"

#include <signal.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace stavora::test {

namespace {

std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// pg_config can be installed without the server, so a folder counts only if it holds initdb. The
// fallback sorts by version: of 9.6, 14 and 16 it takes 16, where plain text order would end with
// 9.6.
std::string find_bindir() {
    std::string b = output_of("pg_config --bindir 2>/dev/null");
    if (!b.empty() && std::filesystem::exists(b + "/initdb")) return b;
    b = output_of("ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1");
    if (!b.empty() && std::filesystem::exists(b + "/initdb")) return b;
    return {};
}

}  // namespace

PrivatePostgres::PrivatePostgres() {
    bindir_ = find_bindir();
    if (bindir_.empty()) return;
    std::random_device rd;
    dir_ = (std::filesystem::temp_directory_path() /
            ("stavora-pg-own-" + std::to_string(rd()) + std::to_string(::getpid())))
               .string();
    std::filesystem::create_directories(dir_);
    // PostgreSQL refuses to run as root: then the cluster belongs to the postgres user.
    if (::geteuid() == 0) {
        as_user_ = "runuser -u postgres -- ";
        std::system(("chown postgres: '" + dir_ + "'").c_str());
    }
    if (std::system((as_user_ + "'" + bindir_ + "/initdb' -D '" + dir_ +
                     "/data' -U postgres -A trust -E UTF8 >'" + dir_ + "/initdb.log' 2>&1")
                        .c_str()) != 0)
        return;
    // A port already in use makes the start fail, so up to five random ports from 20000 to 39999
    // are tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int port = 20000 + static_cast<int>(rd() % 20000);
        if (pg_ctl("-w -t 30 -o \"-p " + std::to_string(port) +
                   " -c listen_addresses=127.0.0.1 -k '" + dir_ + "' -c fsync=off\" start")) {
            url_ = "postgresql://postgres@127.0.0.1:" + std::to_string(port) + "/postgres";
            return;
        }
    }
}

PrivatePostgres::~PrivatePostgres() {
    if (dir_.empty()) return;
    // A stopped process does not act on the shutdown request until it is continued.
    signal_all(SIGCONT);
    pg_ctl("-m immediate -w stop");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

bool PrivatePostgres::pg_ctl(const std::string& args) {
    return std::system((as_user_ + "'" + bindir_ + "/pg_ctl' -D '" + dir_ + "/data' -l '" + dir_ +
                        "/server.log' " + args + " >/dev/null 2>&1")
                           .c_str()) == 0;
}

// pg_ctl restart reuses the options of the last start, so the port in url_ stays valid.
bool PrivatePostgres::restart_fast() { return pg_ctl("-m fast -w -t 30 restart"); }

void PrivatePostgres::signal_all(int sig) {
    std::ifstream pidfile(dir_ + "/data/postmaster.pid");
    long pid = 0;
    if (!(pidfile >> pid) || pid <= 0) return;
    // The postmaster and its children (the backends and helpers).
    std::string children = output_of("pgrep -P " + std::to_string(pid));
    ::kill(static_cast<pid_t>(pid), sig);
    // output_of trimmed the last newline, so the final pid ends at npos: substr clamps the length
    // and the loop breaks there.
    std::size_t at = 0;
    while (at < children.size()) {
        std::size_t end = children.find('\n', at);
        long child = std::atol(children.substr(at, end - at).c_str());
        if (child > 0) ::kill(static_cast<pid_t>(child), sig);
        if (end == std::string::npos) break;
        at = end + 1;
    }
}

}  // namespace stavora::test
