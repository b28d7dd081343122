/*
 * Builds the service's configuration from the environment and the command line, or gives the text
 * of the first error. parse_config puts environment values into one map of option names, lets
 * read_command_line write over them, and then has a reader per group check the values and copy
 * them into Config. Options that were not given keep the defaults Config starts with. Trusted
 * proxies and the mail password do not go through the map: the first are a list, the second is
 * taken from the environment alone.
 */
#include "config.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <map>
#include <stdexcept>

#include "client_address.h"

namespace stavora::server {

namespace {

// Parts that are empty or blank are dropped, so "a,,b" gives two entries. Blanks around the others
// stay; AddressRanges::parse trims them.
std::vector<std::string> split_commas(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto comma = s.find(',', start);
        // For the last part `comma` is npos and the count is far too large; substr stops at the
        // end of the string.
        std::string part = s.substr(start, comma - start);
        if (part.find_first_not_of(" \t") != std::string::npos) out.push_back(part);
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

std::optional<long long> number(const std::string& s) {
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be the number: an empty text, "5s", "+5" and a value too large for long
    // long all give nothing. "-1" does parse, and the range check in read_number decides about it.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

// A variable that is set but empty counts as unset. With neither variable the result is a relative
// path, which depends on the working directory.
std::string default_data_dir(const Getenv& env) {
    if (auto x = env("XDG_DATA_HOME"); x && !x->empty()) return *x + "/stavora-account-service";
    if (auto h = env("HOME"); h && !h->empty()) return *h + "/.local/share/stavora-account-service";
    return "stavora-account-service";
}

// The defaults and names are written out in this text and not taken from Config or the tables
// below, so a change there needs one here too.
std::string usage() {
    return "Usage: stavora-account-service [options]\n"
           "\n"
           "Options (each also read from the environment variable named after it):\n"
           "  --host HOST            address to listen on (STAVORA_SERVICE_HOST; default "
           "127.0.0.1)\n"
           "  --port PORT            port to listen on, 0 for any free port (STAVORA_SERVICE_PORT; "
           "default 5000)\n"
           "  --data-dir DIR         folder of the SQLite database (STAVORA_SERVICE_DATA_DIR;\n"
           "                         default $XDG_DATA_HOME/stavora-account-service)\n"
           "  --database-url URL     PostgreSQL connection string; SQLite when absent\n"
           "                         (STAVORA_SERVICE_DATABASE_URL)\n"
           "  --hash-cost NAME       argon2id cost: interactive (default), moderate, or test "
           "(cheap, tests only)\n"
           "  --hasher NAME          where argon2id runs: processes (default; one helper process "
           "per core,\n"
           "                         libsodium) or threads (libargon2 in the service's threads)\n"
           "  --trusted-proxy CIDR   a balancer (address or range, IPv4 or IPv6) whose "
           "X-Forwarded-For\n"
           "                         names the client; repeatable "
           "(STAVORA_SERVICE_TRUSTED_PROXIES,\n"
           "                         comma-separated). From other peers the header is ignored\n"
           "  --attempts-per-address N  sign-in, address-check and reset attempts per address and "
           "window\n"
           "                         (default 10; 0 turns the limit off)\n"
           "  --attempts-per-client N   the same per client address (default 100; 0 turns it off)\n"
           "  --attempt-window S     length of the attempt window in seconds (default 300)\n"
           "  --token-ttl S          idle limit of a sign-in token in seconds: each accepted call "
           "renews it\n"
           "                         (default 86400)\n"
           "  --token-max-age S      absolute limit of a sign-in token in seconds (default "
           "2592000, 30 days)\n"
           "  --smtp-host HOST       outgoing mail server for reset codes, SMTP over implicit TLS\n"
           "                         (STAVORA_SERVICE_SMTP_HOST); without it the reset by mail "
           "answers 503\n"
           "  --smtp-port PORT       its port (STAVORA_SERVICE_SMTP_PORT; default 465)\n"
           "  --smtp-user NAME       mail account, also the sender address "
           "(STAVORA_SERVICE_SMTP_USER)\n"
           "  --smtp-ca-file FILE    CA bundle trusted beside the system's "
           "(STAVORA_SERVICE_SMTP_CA_FILE)\n"
           "                         The mail password is read from STAVORA_SERVICE_SMTP_PASSWORD "
           "only.\n"
           "  --help                 show this text\n";
}

namespace {

// Options read from the environment when the command line does not give them.
const std::map<std::string, const char*>& environment_names() {
    // The keys are option names without the dashes, the same ones the readers look up in `given`.
    // An option that is missing here, such as hash-cost or token-ttl, can be set on the command
    // line only.
    static const std::map<std::string, const char*> names = {
        {"host", "STAVORA_SERVICE_HOST"},
        {"port", "STAVORA_SERVICE_PORT"},
        {"data-dir", "STAVORA_SERVICE_DATA_DIR"},
        {"database-url", "STAVORA_SERVICE_DATABASE_URL"},
        {"smtp-host", "STAVORA_SERVICE_SMTP_HOST"},
        {"smtp-port", "STAVORA_SERVICE_SMTP_PORT"},
        {"smtp-user", "STAVORA_SERVICE_SMTP_USER"},
        {"smtp-ca-file", "STAVORA_SERVICE_SMTP_CA_FILE"},
    };
    return names;
}

bool is_valued_option(const std::string& name) {
    // A name added here also needs a reader further down; without one the option would be accepted
    // and have no effect. trusted-proxy is not listed because read_command_line handles it before
    // asking.
    static const char* const names[] = {"host",
                                        "port",
                                        "data-dir",
                                        "database-url",
                                        "hash-cost",
                                        "attempts-per-address",
                                        "attempts-per-client",
                                        "attempt-window",
                                        "token-ttl",
                                        "token-max-age",
                                        "smtp-host",
                                        "smtp-port",
                                        "smtp-user",
                                        "smtp-ca-file",
                                        "hasher"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

using Given = std::map<std::string, std::string>;
using Error = std::optional<std::string>;

// What the command line says: its values over the environment's in `given`, its proxies
// (repeatable) apart.
struct CommandLine {
    // Refers to the map of parse_config, which already holds the environment's values, so storing
    // an option here replaces them directly.
    Given& given;
    std::vector<std::string> proxies;
    bool help = false;
};

Error read_command_line(int argc, const char* const* argv, CommandLine& out) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            out.help = true;
            // Goes on reading, so a bad argument after --help is still reported as an error.
            continue;
        }
        // rfind with position 0 tests for the prefix and does not search the rest of the text.
        if (a.rfind("--", 0) != 0) return "unexpected argument: " + a;
        // A command line is visible to every local user; the value is not repeated.
        if (a == "--smtp-password" || a.rfind("--smtp-password=", 0) == 0)
            return "the mail password is read from STAVORA_SERVICE_SMTP_PASSWORD only, not from "
                   "the command line";
        std::string name = a.substr(2), value;
        auto eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else {
            if (i + 1 >= argc) return "option --" + name + " needs a value";
            // The next argument is taken as the value whatever it looks like, even when it starts
            // with "--".
            value = argv[++i];
        }
        if (name == "trusted-proxy") {
            out.proxies.push_back(value);
            continue;
        }
        if (!is_valued_option(name)) return "unknown option: --" + name;
        // The last of several uses wins. An empty value, as in "--host=", is stored too and hides
        // the environment's.
        out.given[name] = value;
    }
    return std::nullopt;
}

// The command line's proxies replace the environment's list.
Error read_trusted_proxies(const std::vector<std::string>& from_command_line, const Getenv& env,
                           Config& c) {
    if (!from_command_line.empty())
        c.trusted_proxies = from_command_line;
    else if (auto v = env("STAVORA_SERVICE_TRUSTED_PROXIES"))
        c.trusted_proxies = split_commas(*v);
    // The parsed ranges are thrown away, as Config keeps the texts; parsing here turns a bad entry
    // into an error at start.
    try {
        AddressRanges::parse(c.trusted_proxies);
    } catch (const std::invalid_argument& e) {
        return "invalid value for --trusted-proxy: " + std::string(e.what());
    }
    return std::nullopt;
}

// Sets `out` from the option when given; an error when it is no whole number in [lo, hi].
Error read_number(const Given& given, const char* name, long long lo, long long hi,
                  long long& out) {
    // When the option is absent, `out` is left alone, which is how the default survives; the same
    // holds after an error.
    auto it = given.find(name);
    if (it == given.end()) return std::nullopt;
    auto v = number(it->second);
    if (!v || *v < lo || *v > hi)
        return "invalid value for --" + std::string(name) + ": " + it->second;
    out = *v;
    return std::nullopt;
}

Error read_port(const Given& given, const char* name, long long lo, int& out) {
    // Starts from the present value, so an absent option writes the default back unchanged. `lo`
    // is 0 for the listening port, where 0 asks for a free one, and 1 for the mail server's.
    long long port = out;
    if (auto e = read_number(given, name, lo, 65535, port)) return e;
    out = static_cast<int>(port);
    return std::nullopt;
}

// Sets `out` from the option when given; an error when it is not one of `allowed`.
Error read_choice(const Given& given, const char* name, std::initializer_list<const char*> allowed,
                  std::string& out) {
    auto it = given.find(name);
    if (it == given.end()) return std::nullopt;
    // Written before the check, so after an error `out` holds the refused value; parse_config then
    // returns the error and drops the Config. A default is not checked against the list.
    out = it->second;
    for (const char* a : allowed)
        if (out == a) return std::nullopt;
    return "invalid value for --" + std::string(name) + ": " + out;
}

void read_text(const Given& given, const char* name, std::string& out) {
    if (auto it = given.find(name); it != given.end()) out = it->second;
}

Error read_listening(const Given& given, const Getenv& env, Config& c) {
    read_text(given, "host", c.host);
    // read_port works on an int, while the field is narrower. The cast back loses nothing, because
    // a given port is at most 65535 and the default came from the field itself.
    int port = c.port;
    if (auto e = read_port(given, "port", 0, port)) return e;
    c.port = static_cast<unsigned short>(port);
    auto dir = given.find("data-dir");
    // The folder is worked out from the environment only when neither the option nor its variable
    // gave one.
    c.data_dir = dir != given.end() ? dir->second : default_data_dir(env);
    read_text(given, "database-url", c.database_url);
    if (auto e = read_choice(given, "hash-cost", {"interactive", "moderate", "test"}, c.hash_cost))
        return e;
    return read_choice(given, "hasher", {"processes", "threads"}, c.hasher);
}

Error read_limits(const Given& given, ServiceOptions& s) {
    constexpr long long day = 86400;
    // A reference, so the reads below write straight into the service's options.
    auto& lim = s.attempts;
    if (auto e = read_number(given, "attempts-per-address", 0, 1'000'000'000, lim.per_address))
        return e;
    if (auto e = read_number(given, "attempts-per-client", 0, 1'000'000'000, lim.per_client))
        return e;
    // At least one second and at most 366 days, which is 31,622,400 seconds; the absolute token
    // age below may be ten times that.
    if (auto e = read_number(given, "attempt-window", 1, 366 * day, lim.window_seconds)) return e;
    if (auto e = read_number(given, "token-ttl", 1, 366 * day, s.token_ttl_seconds)) return e;
    return read_number(given, "token-max-age", 1, 10 * 366 * day, s.token_max_age_seconds);
}

Error read_mail(const Given& given, const Getenv& env, Config& c) {
    read_text(given, "smtp-host", c.smtp_host);
    if (auto e = read_port(given, "smtp-port", 1, c.smtp_port)) return e;
    read_text(given, "smtp-user", c.smtp_user);
    read_text(given, "smtp-ca-file", c.smtp_ca_file);
    // Read straight from the environment, so the password does not enter the map of options, whose
    // values can appear in error texts.
    if (auto v = env("STAVORA_SERVICE_SMTP_PASSWORD")) c.smtp_password = *v;
    return std::nullopt;
}

}  // namespace

std::variant<Config, std::string> parse_config(int argc, const char* const* argv,
                                               const Getenv& env) {
    Config c;
    Given given;
    // Must come before the command line is read, since later entries replace earlier ones. Empty
    // variables are skipped, so they leave the default in place.
    for (auto& [opt, var] : environment_names())
        if (auto v = env(var); v && !v->empty()) given[opt] = *v;
    CommandLine line{given, {}, false};
    // Returning the text itself makes the variant hold a string, which is how the caller tells an
    // error from a Config.
    if (auto e = read_command_line(argc, argv, line)) return *e;
    // The remaining values are still checked after this, so --help together with an invalid port
    // gives the error and not the help.
    c.help = line.help;
    if (auto e = read_trusted_proxies(line.proxies, env, c)) return *e;
    if (auto e = read_listening(given, env, c)) return *e;
    if (auto e = read_limits(given, c.service)) return *e;
    if (auto e = read_mail(given, env, c)) return *e;
    return c;
}

}  // namespace stavora::server
