// The executable as a user starts it: options, the SQLite file in its data folder, a clean stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/platform/curl_http_client.h"
#include "support/temp_dir.h"

// POSIX leaves the declaration of environ to the program. spawn() hands it on, so a child sees
// what setenv() has changed by then.
extern char** environ;

namespace {

// The test that gets a Child owns both parts: it closes `out` and collects the process with
// wait_exit().
struct Child {
    pid_t pid = -1;
    int out = -1;  // its standard output
};

// args[0] must be a path, as posix_spawn does not search PATH. Output comes back through the pipe,
// while errors go to a file that can be read after the child has ended.
Child spawn(const std::vector<std::string>& args, const std::string& err_file) {
    int pipefd[2];
    EXPECT_EQ(pipe(pipefd), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The actions run in the child in the order they were added: the pipe's write end becomes its
    // standard output, then the read end it has no use for is closed.
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    // O_TRUNC empties the file for each child, so a second one started with the same path leaves
    // only its own messages.
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers lead into `args`, which outlives the call. The list has to end with a null
    // pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child c;
    EXPECT_EQ(posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its copy of the write end. While it stays open, a read never sees
    // the end of the output, even after the child is gone.
    close(pipefd[1]);
    c.out = pipefd[0];
    return c;
}

// Reads the child's output up to the first line break, waiting at most 20 s.
std::string first_line(int fd) {
    std::string line;
    char ch;
    while (line.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        // One byte at a time, so nothing after the line break is taken from the pipe. If the child
        // ends early, read returns 0 and the caller gets what there was.
        if (read(fd, &ch, 1) != 1) break;
        line += ch;
    }
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 for a child that a signal killed. An expected 0 after SIGTERM therefore shows that the
    // service caught the signal and ended by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty text. Files under /proc report no size, so reading
// to the end of the stream suits them too.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The service on a free port with its SQLite store in `data`, at the cheap test hash cost.
Child spawn_on_free_port(const std::filesystem::path& data, const std::string& err_file) {
    // Port 0 lets the system choose a free one, so runs side by side do not get in each other's
    // way; the chosen port is known only from the first line of output.
    return spawn(
        {STAVORA_SERVICE_BIN, "--port", "0", "--data-dir", data.string(), "--hash-cost", "test"},
        err_file);
}

// The base URL of the service's first line ("Listening on http://127.0.0.1:PORT").
void read_base_url(int out, const std::string& err_file, std::string* base) {
    // The result goes out through a pointer because ASSERT needs a void function. A failed ASSERT
    // leaves only this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    std::string line = first_line(out);
    ASSERT_EQ(line.rfind("Listening on http://127.0.0.1:", 0), 0u) << line << slurp(err_file);
    *base = line.substr(std::string("Listening on ").size());
}

}  // namespace

TEST(Executable, ServesOnAFreePortWithSqliteInItsDataFolder) {
    stavora::test::TempWorkdir tmp;
    auto data = tmp.path() / "data";
    auto err = (tmp.path() / "stderr.txt").string();
    Child c = spawn_on_free_port(data, err);
    std::string base;
    ASSERT_NO_FATAL_FAILURE(read_base_url(c.out, err, &base));

    stavora::CurlHttpClient http;
    auto reg = http.request(
        "POST", base + "/api/register",
        R"({"first_name":"A","last_name":"B","gender":"","email":"a@x.io","password":"Pa55-word",)"
        R"("account_type":"Individual","employees_number":null,"active":0,"available":null})");
    EXPECT_EQ(reg.status, 201);
    auto login =
        http.request("POST", base + "/api/login", R"({"email":"a@x.io","password":"Pa55-word"})");
    ASSERT_EQ(login.status, 200);
    std::string token = nlohmann::json::parse(login.body)["token"];
    auto seats = http.request("GET", base + "/api/user_data/a@x.io", std::nullopt,
                              {{"Authorization", "Bearer " + token}});
    EXPECT_EQ(seats.status, 200);
    EXPECT_TRUE(std::filesystem::exists(data / "accounts.db"));

    // The hashes ran in helper processes of the binary, which end with it.
    std::vector<pid_t> helpers;
    // Linux lists a thread's child processes here. It has to be read while the service runs, as
    // the ids are needed after it has stopped.
    std::ifstream children("/proc/" + std::to_string(c.pid) + "/task/" + std::to_string(c.pid) +
                           "/children");
    for (pid_t p; children >> p;) helpers.push_back(p);
    EXPECT_FALSE(helpers.empty());
    for (pid_t p : helpers) {
        // The arguments in cmdline are separated by zero bytes, which std::string keeps, so the
        // search gets past them.
        std::string cmd = slurp("/proc/" + std::to_string(p) + "/cmdline");
        EXPECT_NE(cmd.find("--hash-worker"), std::string::npos) << cmd;
    }

    kill(c.pid, SIGTERM);
    EXPECT_EQ(wait_exit(c.pid), 0);
    close(c.out);
    // Signal 0 sends nothing and only asks whether the process exists. ESRCH means that it is
    // gone; a helper that had ended but was not yet collected would still be found.
    for (pid_t p : helpers)
        EXPECT_TRUE(kill(p, 0) == -1 && errno == ESRCH)
            << "helper " << p << " outlived the service";
    // Read after the service has ended, when it can write nothing more. That matters most for the
    // two checks that password and token are absent.
    std::string log = slurp(err);
    EXPECT_NE(log.find("POST /api/register 201"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /api/login 200"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /api/user_data/a@x.io 200"), std::string::npos) << log;
    EXPECT_EQ(log.find("Pa55-word"), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
}

TEST(Executable, HelpAndBadOptions) {
    stavora::test::TempWorkdir tmp;
    auto err = (tmp.path() / "stderr.txt").string();
    Child help = spawn({STAVORA_SERVICE_BIN, "--help"}, err);
    std::string text;
    char buf[4096];
    // The output is read to its end before waiting for the exit. The other way round, a text
    // larger than the pipe's buffer would block the child while the test waits for it.
    ssize_t n;
    while ((n = read(help.out, buf, sizeof buf)) > 0) text.append(buf, n);
    close(help.out);
    EXPECT_EQ(wait_exit(help.pid), 0);
    for (const char* opt : {"--host", "--port", "--data-dir", "--database-url"})
        EXPECT_NE(text.find(opt), std::string::npos) << opt;

    Child bad = spawn({STAVORA_SERVICE_BIN, "--port", "x"}, err);
    // Nothing is read from this child's output: the message is expected on standard error,
    // together with exit status 2.
    close(bad.out);
    EXPECT_EQ(wait_exit(bad.pid), 2);
    EXPECT_NE(slurp(err).find("invalid value for --port: x"), std::string::npos);
}

TEST(Executable, ItsFilesAreItsUsersAloneAndQuotedTextCannotForgeLogLines) {
    namespace fs = std::filesystem;
    stavora::test::TempWorkdir tmp;
    auto data = tmp.path() / "data";
    fs::create_directories(data);
    // The folder exists and is open to everybody before the start, so the service has to tighten
    // it and not merely create new folders with narrow rights.
    fs::permissions(data, fs::perms::all);  // as an older run or a careless admin left it
    auto err = (tmp.path() / "stderr.txt").string();
    Child c = spawn_on_free_port(data, err);
    std::string base;
    ASSERT_NO_FATAL_FAILURE(read_base_url(c.out, err, &base));
    stavora::CurlHttpClient http;
    // A path with an encoded line break: the log line keeps it inside.
    http.request("GET", base + "/api/user_data/a%0A2026-01-01T00:00:00Z%20forged", std::nullopt);
    auto health = http.request("GET", base + "/healthz", std::nullopt);
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"status":"ok"})");
    kill(c.pid, SIGTERM);
    EXPECT_EQ(wait_exit(c.pid), 0);
    close(c.out);

    // The mask leaves out bits such as set-group-id, which a folder can inherit from its parent,
    // and compares the access rights alone.
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
    for (auto& e : fs::directory_iterator(data))
        EXPECT_EQ(e.status().permissions() & (fs::perms::group_all | fs::perms::others_all),
                  fs::perms::none)
            << e.path();
    std::string log = slurp(err);
    // The leading line break is the point: the text may appear inside a line, but must not begin
    // one.
    EXPECT_EQ(log.find("\n2026-01-01T00:00:00Z forged"), std::string::npos) << log;
}

// The executable mails reset codes through the SMTPS test server of the run.
TEST(Executable, MailsResetCodesThroughItsMailServer) {
    // An unset variable and an empty one both give an empty text, so either of them skips the
    // test.
    auto env = [](const char* n) { return std::string(std::getenv(n) ? std::getenv(n) : ""); };
    if (env("STAVORA_TEST_SMTP_PORT").empty() || env("STAVORA_TEST_SMTP_PASSWORD").empty())
        GTEST_SKIP() << "no SMTPS test server in this run";
    stavora::test::TempWorkdir tmp;
    auto err = (tmp.path() / "stderr.txt").string();
    // The password goes through the environment because the option for it is refused. It must be
    // set before spawn() and is removed right after, so that later children do not inherit it;
    // this one keeps its copy.
    setenv("STAVORA_SERVICE_SMTP_PASSWORD", env("STAVORA_TEST_SMTP_PASSWORD").c_str(), 1);
    Child c =
        spawn({STAVORA_SERVICE_BIN, "--port", "0", "--data-dir", (tmp.path() / "data").string(),
               "--hash-cost", "test", "--smtp-host", env("STAVORA_TEST_SMTP_HOST"), "--smtp-port",
               env("STAVORA_TEST_SMTP_PORT"), "--smtp-user", env("STAVORA_TEST_SMTP_USER"),
               "--smtp-ca-file", env("STAVORA_TEST_SMTP_CA_FILE")},
              err);
    unsetenv("STAVORA_SERVICE_SMTP_PASSWORD");
    std::string base;
    ASSERT_NO_FATAL_FAILURE(read_base_url(c.out, err, &base));
    // The process id makes the address differ from those of other test processes, so mails of
    // theirs in the same spool folder are not counted.
    const std::string email = "exe-" + std::to_string(::getpid()) + "@example.org";
    stavora::CurlHttpClient http;
    ASSERT_EQ(http.request("POST", base + "/api/register",
                           R"({"first_name":"A","last_name":"B","gender":"","email":")" + email +
                               R"(","password":"pw","account_type":"Individual"})")
                  .status,
              201);
    auto asked =
        http.request("POST", base + "/api/request_reset_code", R"({"email":")" + email + R"("})");
    EXPECT_EQ(asked.status, 200) << asked.body << slurp(err);
    kill(c.pid, SIGTERM);
    // The service has ended before the spool is counted, so no further mail of its own can arrive
    // during the count.
    EXPECT_EQ(wait_exit(c.pid), 0);
    close(c.out);

    int mails = 0;
    for (auto& e : std::filesystem::directory_iterator(env("STAVORA_TEST_SMTP_SPOOL")))
        if (e.path().extension() == ".json" &&
            slurp(e.path()).find("<" + email + ">") != std::string::npos)
            ++mails;
    // Exactly one: a mail sent twice would be as wrong as none.
    EXPECT_EQ(mails, 1);
    const std::string log = slurp(err);
    EXPECT_EQ(log.find(env("STAVORA_TEST_SMTP_PASSWORD")), std::string::npos);
    EXPECT_NE(log.find("reset codes mailed through"), std::string::npos) << log;
}
