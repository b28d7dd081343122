/*
 * Interface for keeping one secret per address, with an implementation that holds them in a map in
 * memory. Clearing its usable flag makes it act like a store out of service: get() finds nothing,
 * set() and remove() return false, and the entries stay as they were for when the flag is set
 * again.
 */
#pragma once
#include <map>
#include <optional>
#include <string>

namespace stavora {

// The platform's store of secrets, one entry per e-mail address.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual std::optional<std::string> get(const std::string& address) = 0;
    // false when the store cannot be used.
    virtual bool set(const std::string& address, const std::string& secret) = 0;
    virtual bool remove(const std::string& address) = 0;
};

class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<std::string> get(const std::string& a) override {
        auto it = entries.find(a);
        if (!usable || it == entries.end()) return std::nullopt;
        return it->second;
    }
    bool set(const std::string& a, const std::string& s) override {
        if (!usable) return false;
        entries[a] = s;
        return true;
    }
    bool remove(const std::string& a) override {
        if (!usable) return false;
        // Erasing an address without an entry still counts as success; false means only that the
        // store is unusable.
        entries.erase(a);
        return true;
    }
    bool usable = true;
    std::map<std::string, std::string> entries;
};

}  // namespace stavora
