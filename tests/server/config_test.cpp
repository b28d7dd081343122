/*
 * Checks how command-line arguments and environment variables become a Config, or an error text
 * when one of them is bad. The tests go through parse(), which puts a program name in front and
 * looks variables up in a map, so the machine's own environment does not matter. ok() builds on it
 * for input that should be accepted; tests of refusals read the error from the variant. The later
 * cases cover the mail password, which has to come from the environment, and the list of proxy
 * ranges.
 */
#include "lib/config.h"

#include <gtest/gtest.h>

#include <map>

using namespace stavora::server;

namespace {

std::variant<Config, std::string> parse(std::vector<const char*> args,
                                        std::map<std::string, std::string> env = {}) {
    // parse_config takes an argument list like main's, whose first entry is the program. Without
    // this line the first real option would stand in that place.
    args.insert(args.begin(), "stavora-account-service");
    return parse_config(static_cast<int>(args.size()), args.data(),
                        [env](const char* n) -> std::optional<std::string> {
                            // A name missing from the map gives nullopt, which keeps "not set"
                            // apart from "set to an empty text".
                            auto it = env.find(n);
                            return it == env.end() ? std::nullopt
                                                   : std::optional<std::string>(it->second);
                        });
}

Config ok(std::vector<const char*> args, std::map<std::string, std::string> env = {}) {
    auto r = parse(std::move(args), std::move(env));
    // Reports the error and goes on with a default Config, since a plain std::get on the wrong
    // alternative would throw and hide the message.
    if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
    return std::get_if<Config>(&r) ? std::get<Config>(r) : Config{};
}

}  // namespace

TEST(Config, DefaultsEnvironmentAndCommandLine) {
    Config d = ok({}, {{"HOME", "/home/u"}});
    EXPECT_EQ(d.host, "127.0.0.1");
    EXPECT_EQ(d.port, 5000);
    // With only HOME set, the folder is built below .local/share. XDG_DATA_HOME, further down,
    // stands for that whole path, so /x gives /x/stavora-account-service.
    EXPECT_EQ(d.data_dir, "/home/u/.local/share/stavora-account-service");
    EXPECT_EQ(d.database_url, "");
    EXPECT_EQ(d.hash_cost, "interactive");
    EXPECT_EQ(d.hasher, "processes");
    EXPECT_EQ(ok({"--hasher", "threads"}).hasher, "threads");
    EXPECT_EQ(ok({}, {{"XDG_DATA_HOME", "/x"}}).data_dir, "/x/stavora-account-service");

    std::map<std::string, std::string> env = {
        {"STAVORA_SERVICE_HOST", "0.0.0.0"},
        {"STAVORA_SERVICE_PORT", "6000"},
        {"STAVORA_SERVICE_DATA_DIR", "/data"},
        {"STAVORA_SERVICE_DATABASE_URL", "postgresql://db/accounts"}};
    Config e = ok({}, env);
    EXPECT_EQ(e.host, "0.0.0.0");
    EXPECT_EQ(e.port, 6000);
    EXPECT_EQ(e.data_dir, "/data");
    EXPECT_EQ(e.database_url, "postgresql://db/accounts");

    // The command line wins over the environment; both option forms work.
    Config c = ok({"--port=0", "--host", "::1", "--data-dir", "/d2", "--hash-cost", "test",
                   "--attempts-per-address", "0", "--attempts-per-client=7", "--attempt-window",
                   "30", "--token-ttl", "600"},
                  env);
    // The environment says 6000, so an explicit 0 has to count as a given value and not as
    // "nothing set".
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.host, "::1");
    EXPECT_EQ(c.data_dir, "/d2");
    // Not given on the command line, so the environment's value stays: the sources are merged
    // option by option.
    EXPECT_EQ(c.database_url, "postgresql://db/accounts");
    EXPECT_EQ(c.hash_cost, "test");
    EXPECT_EQ(c.service.attempts.per_address, 0);
    EXPECT_EQ(c.service.attempts.per_client, 7);
    EXPECT_EQ(c.service.attempts.window_seconds, 30);
    EXPECT_EQ(c.service.token_ttl_seconds, 600);
    EXPECT_TRUE(ok({"--help"}).help);
}

// The texts are compared whole, so a change of wording in the parser has to be made here too. 50x
// shows that a number must be used up to its last character.
TEST(Config, RefusesBadOptions) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--port", "70000"}, "invalid value for --port: 70000"},
        {{"--port", "50x"}, "invalid value for --port: 50x"},
        {{"--port"}, "option --port needs a value"},
        {{"--colour", "red"}, "unknown option: --colour"},
        {{"serve"}, "unexpected argument: serve"},
        {{"--hash-cost", "cheap"}, "invalid value for --hash-cost: cheap"},
        {{"--hasher", "fork"}, "invalid value for --hasher: fork"},
        {{"--attempt-window", "0"}, "invalid value for --attempt-window: 0"},
    };
    for (auto& c : cases) {
        auto r = parse(c.args);
        // Has to stop the test here, as std::get in the next line throws if a Config came back.
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.error;
        EXPECT_EQ(std::get<std::string>(r), c.error);
    }
    auto r = parse({}, {{"STAVORA_SERVICE_PORT", "many"}});
    // A bad variable is reported under the name of its option, not under its own.
    EXPECT_EQ(std::get<std::string>(r), "invalid value for --port: many");
}

TEST(Config, UsageNamesEveryOptionAndVariable) {
    std::string u = usage();
    for (const char* s :
         {"--host", "--port", "--data-dir", "--database-url", "--help", "STAVORA_SERVICE_HOST",
          "STAVORA_SERVICE_PORT", "STAVORA_SERVICE_DATA_DIR", "STAVORA_SERVICE_DATABASE_URL"})
        EXPECT_NE(u.find(s), std::string::npos) << s;
}

// Host, port and token age come from options here, and user, password and CA file from variables,
// so one Config is put together from both.
TEST(Config, MailSettingsWithThePasswordFromTheEnvironmentOnly) {
    Config c =
        ok({"--smtp-host", "mail.example.org", "--smtp-port", "2465", "--token-max-age", "600"},
           {{"STAVORA_SERVICE_SMTP_USER", "mailer@example.org"},
            {"STAVORA_SERVICE_SMTP_PASSWORD", "s3cret"},
            {"STAVORA_SERVICE_SMTP_CA_FILE", "/etc/ca.pem"}});
    EXPECT_EQ(c.smtp_host, "mail.example.org");
    EXPECT_EQ(c.smtp_port, 2465);
    EXPECT_EQ(c.smtp_user, "mailer@example.org");
    EXPECT_EQ(c.smtp_password, "s3cret");
    EXPECT_EQ(c.smtp_ca_file, "/etc/ca.pem");
    EXPECT_EQ(c.service.token_max_age_seconds, 600);
    EXPECT_EQ(ok({}).smtp_port, 465);
    EXPECT_EQ(ok({}).smtp_host, "");
    // On the command line every local user could read it; the value is not repeated.
    for (auto args :
         {std::vector<const char*>{"--smtp-password", "s3cret"}, {"--smtp-password=s3cret"}}) {
        auto r = parse(args);
        ASSERT_TRUE(std::holds_alternative<std::string>(r));
        EXPECT_EQ(std::get<std::string>(r).find("s3cret"), std::string::npos);
        // The refusal names the variable to use instead. Both spellings of the option are tried,
        // as the one with "=" carries the value inside the argument itself.
        EXPECT_NE(std::get<std::string>(r).find("STAVORA_SERVICE_SMTP_PASSWORD"),
                  std::string::npos);
    }
    // Port 0 is accepted for listening, where the system picks one, but it is no port to connect
    // to.
    EXPECT_FALSE(std::holds_alternative<Config>(parse({"--smtp-port", "0"})));
}

// Balancers are given as ranges, several times on the command line or comma-separated in the
// environment; the command line replaces the environment's list, and a bad range is refused.
TEST(Config, TrustedProxies) {
    EXPECT_TRUE(ok({}).trusted_proxies.empty());
    EXPECT_EQ(ok({"--trusted-proxy", "10.0.0.0/8", "--trusted-proxy=::1"}).trusted_proxies,
              (std::vector<std::string>{"10.0.0.0/8", "::1"}));
    std::map<std::string, std::string> env = {
        {"STAVORA_SERVICE_TRUSTED_PROXIES", "127.0.0.1, fd00::/8 ,"}};
    // Splitting happens at the commas alone: the blanks around the second range are kept in the
    // entry, and the trailing comma adds no empty one.
    EXPECT_EQ(ok({}, env).trusted_proxies, (std::vector<std::string>{"127.0.0.1", " fd00::/8 "}));
    EXPECT_EQ(ok({"--trusted-proxy", "192.168.1.0/24"}, env).trusted_proxies,
              (std::vector<std::string>{"192.168.1.0/24"}));
    // One bit too many for IPv4, a host name, one bit too many for IPv6, and a slash without a
    // length. Each is refused while parsing, before a server would start with it.
    for (const char* bad : {"10.0.0.0/33", "proxy.example", "::1/129", "10.0.0.0/"}) {
        auto r = parse({"--trusted-proxy", bad});
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << bad;
        EXPECT_NE(std::get<std::string>(r).find("--trusted-proxy"), std::string::npos);
    }
}
