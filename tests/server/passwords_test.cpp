// Password hashing: hashes that libsodium stored before keep verifying, and new ones stay in
// libsodium's form, so either side can check the other's.
#include <gtest/gtest.h>
#include <sodium.h>

#include <thread>

#include "lib/passwords.h"

using namespace stavora::server;

namespace {

// Made by crypto_pwhash_str_alg for the password "Corr3ct horse".
const char* kStored[] = {
    // the service's default cost
    "$argon2id$v=19$m=65536,t=2,p=1$pniJmioewc/OnUoLorbbTQ$wACK9fr5cQCvSYC4p1QYZVVZrGKmppugMICdPYCAPfU",
    "$argon2id$v=19$m=128,t=3,p=1$6+GFgeegh27cQsRqww8hdw$SBao/mi2Ffw1vAT9CbgQY8AIia94OlcBG2DVaSF8un4",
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
                              ",t=" + std::to_string(cost.opslimit) + ",p=1$", 0), 0u) << h;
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
    for (const std::string& h : {std::string(), std::string("plain text"), flipped, good.substr(0, good.size() - 5),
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
