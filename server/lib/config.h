#pragma once
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "service.h"

namespace stavora::server {

struct Config {
    std::string host = "127.0.0.1";
    unsigned short port = 5000;
    std::string data_dir;      // where the SQLite file lives
    std::string database_url;  // PostgreSQL when set
    std::string hash_cost = "interactive";
    std::string hasher = "processes";  // or "threads"
    // Balancers whose X-Forwarded-For names the client (CIDR ranges).
    std::vector<std::string> trusted_proxies;
    ServiceOptions service;
    // The outgoing mail server for reset codes (SMTP over implicit TLS); none when host is "".
    std::string smtp_host;
    int smtp_port = 465;
    std::string smtp_user;      // also the sender address
    std::string smtp_password;  // from the environment only; never printed
    std::string smtp_ca_file;   // a CA bundle trusted beside the system's
    bool help = false;
};

using Getenv = std::function<std::optional<std::string>(const char*)>;

// Command line over environment over defaults. The error text names the bad option.
std::variant<Config, std::string> parse_config(int argc, const char* const* argv,
                                               const Getenv& env);
std::string usage();
// $XDG_DATA_HOME/stavora-account-service, or ~/.local/share/stavora-account-service.
std::string default_data_dir(const Getenv& env);

}  // namespace stavora::server
