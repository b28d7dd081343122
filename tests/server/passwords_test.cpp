// Password hashing: hashes that libsodium stored before keep verifying, and new ones stay in
// libsodium's form, so either side can check the other's.
#include "lib/passwords.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lib/hash_workers.h"

using namespace stavora::server;

namespace {

// Made by crypto_pwhash_str_alg for the password "Corr3ct horse".
const char* kStored[] = {
    // the service's default cost
    "$argon2id$v=19$m=65536,t=2,p=1$pniJmioewc/"
    "OnUoLorbbTQ$wACK9fr5cQCvSYC4p1QYZVVZrGKmppugMICdPYCAPfU",
    "$argon2id$v=19$m=128,t=3,p=1$6+GFgeegh27cQsRqww8hdw$SBao/"
    "mi2Ffw1vAT9CbgQY8AIia94OlcBG2DVaSF8un4",
    // argon2i, left to libsodium
    "$argon2i$v=19$m=8,t=3,p=1$TTq6662bdUbnjSpLe8kgFA$MslVjddZX0dD1W8B66i71ElFwRv3qNrb/sdibuMhSno",
};

}  // namespace

TEST(PasswordHasher, VerifiesHashesThatLibsodiumStored) {
    PasswordHasher hasher(HashCost::test(), 2);
    for (const char* h : kStored) {
        EXPECT_TRUE(hasher.verify(h, "Corr3ct horse")) << h;
        EXPECT_FALSE(hasher.verify(h, "Corr3ct horsf")) << h;
        EXPECT_FALSE(hasher.verify(h, "")) << h;
    }
}

TEST(PasswordHasher, NewHashesAreLibsodiumsFormWithTheGivenCost) {
    ASSERT_GE(sodium_init(), 0);
    for (HashCost cost : {HashCost::test(), HashCost::interactive()}) {
        PasswordHasher hasher(cost, 1);
        std::string h = hasher.hash("s3cret pass");
        EXPECT_EQ(h.rfind("$argon2id$v=19$m=" + std::to_string(cost.memlimit / 1024) +
                              ",t=" + std::to_string(cost.opslimit) + ",p=1$",
                          0),
                  0u)
            << h;
        EXPECT_EQ(crypto_pwhash_str_verify(h.c_str(), "s3cret pass", 11), 0) << h;
        EXPECT_NE(crypto_pwhash_str_verify(h.c_str(), "s3cret pasS", 11), 0);
        EXPECT_EQ(crypto_pwhash_str_needs_rehash(h.c_str(), cost.opslimit, cost.memlimit), 0);
        EXPECT_TRUE(hasher.verify(h, "s3cret pass"));
        EXPECT_FALSE(hasher.verify(h, "s3cret pas"));
        EXPECT_NE(hasher.hash("s3cret pass"), h) << "every hash has its own salt";
    }
}

TEST(PasswordHasher, RefusesDamagedHashes) {
    PasswordHasher hasher(HashCost::test(), 1);
    std::string good = kStored[1];
    std::string flipped = good;
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
    for (const std::string& h :
         {std::string(), std::string("plain text"), flipped, good.substr(0, good.size() - 5),
          good + "$", std::string("$argon2id$v=19$m=0,t=3,p=1$6+GFgeegh27cQsRqww8hdw$SBao"),
          std::string("$argon2id$v=16$m=128,t=3,p=1$6+GFgeegh27cQsRqww8hdw$SBao")})
        EXPECT_FALSE(hasher.verify(h, "Corr3ct horse")) << h;
}

// More threads than slots: each hash gets a slot's memory to itself, and all answers are right.
TEST(PasswordHasher, ThreadsShareTheSlots) {
    PasswordHasher hasher(HashCost::test(), 3);
    std::string h = hasher.hash("pw");
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k)
                if (hasher.verify(h, i % 2 ? "pw" : "wp") == (i % 2 == 1)) ++right;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(right, 60);
}

// The same hashes, done in helper processes of the service binary.
namespace {

std::string proc_file(pid_t pid, const std::string& what) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

const HashCost kCheap = HashCost::test();

}  // namespace

// What libsodium or the in-process hasher stored verifies in the workers and the other way round,
// from more threads than there are workers.
TEST(HashWorkers, VerifyStoredHashesAndMakeOnesBothSidesAccept) {
    PasswordHasher pool(kCheap, 2, STAVORA_SERVICE_BIN), local(kCheap, 1);
    ASSERT_NE(pool.workers(), nullptr);
    for (const char* h : kStored) {
        EXPECT_TRUE(pool.verify(h, "Corr3ct horse")) << h;
        EXPECT_FALSE(pool.verify(h, "Corr3ct horsf")) << h;
        EXPECT_FALSE(pool.verify(h, "")) << h;
    }
    const std::string odd("pa\0ss\xff word", 11);
    for (const std::string& pw : {std::string("s3cret pass"), odd, std::string(4000, 'k')}) {
        std::string made = pool.hash(pw);
        EXPECT_EQ(made.rfind("$argon2id$v=19$m=" + std::to_string(kCheap.memlimit / 1024) +
                                 ",t=" + std::to_string(kCheap.opslimit) + ",p=1$",
                             0),
                  0u)
            << made;
        EXPECT_TRUE(local.verify(made, pw));
        EXPECT_FALSE(local.verify(made, pw + "x"));
        std::string theirs = local.hash(pw);
        EXPECT_TRUE(pool.verify(theirs, pw));
        EXPECT_FALSE(pool.verify(theirs, pw.substr(1)));
    }
    std::string good = kStored[1];
    for (const std::string& h : {std::string(), std::string("plain text"),
                                 good.substr(0, good.size() - 5), good + std::string(2000, 'A')})
        EXPECT_FALSE(pool.verify(h, "Corr3ct horse")) << h;

    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 3; ++k)
                if (pool.verify(good, i % 2 ? "Corr3ct horse" : "wrong") == (i % 2 == 1)) ++right;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(right, 24);
}

// A worker killed between requests is replaced, and the next request is answered as if
// nothing had happened; the dead one is reaped.
TEST(HashWorkers, AKilledWorkerIsReplaced) {
    HashWorkers workers(STAVORA_SERVICE_BIN, 1);
    std::string h = workers.hash("pw", kCheap.opslimit, kCheap.memlimit);
    for (int round = 0; round < 2; ++round) {
        pid_t dead = workers.pids().at(0);
        ASSERT_EQ(::kill(dead, SIGKILL), 0);
        EXPECT_TRUE(workers.verify(h, "pw"));
        EXPECT_FALSE(workers.verify(h, "wp"));
        pid_t now = workers.pids().at(0);
        EXPECT_NE(now, dead);
        EXPECT_FALSE(gone(now));
        EXPECT_TRUE(gone(dead));
    }
}

TEST(HashWorkers, EndWithThePool) {
    std::vector<pid_t> pids;
    {
        HashWorkers workers(STAVORA_SERVICE_BIN, 3);
        pids = workers.pids();
        ASSERT_EQ(pids.size(), 3u);
        for (pid_t p : pids) EXPECT_FALSE(gone(p));
    }
    for (pid_t p : pids) EXPECT_TRUE(gone(p)) << p;
}

// Nothing of the service's environment (the mail password lives there) and no password on the
// command line: a worker's argv is the program and the flag, its environment is empty, and it
// holds no descriptor of the service beyond its socket.
TEST(HashWorkers, GetNoPasswordThroughArgumentsOrEnvironment) {
    ASSERT_EQ(::setenv("STAVORA_SERVICE_SMTP_PASSWORD", "mail-pass-from-env", 1), 0);
    struct Unset {
        ~Unset() { ::unsetenv("STAVORA_SERVICE_SMTP_PASSWORD"); }
    } unset;
    HashWorkers workers(STAVORA_SERVICE_BIN, 2);
    std::string h = workers.hash("user-pass-in-request", kCheap.opslimit, kCheap.memlimit);
    EXPECT_TRUE(workers.verify(h, "user-pass-in-request"));
    for (pid_t p : workers.pids()) {
        EXPECT_EQ(proc_file(p, "cmdline"),
                  std::string(STAVORA_SERVICE_BIN) + '\0' + kHashWorkerFlag + '\0');
        EXPECT_EQ(proc_file(p, "environ"), "");
        std::vector<std::string> fds;
        for (auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(p) + "/fd"))
            fds.push_back(e.path().filename().string());
        std::sort(fds.begin(), fds.end());
        EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
    }
}
