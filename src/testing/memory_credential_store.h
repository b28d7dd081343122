/*
 * Stands in for a credential store with a plain map that lasts as long as the object.
 */
#pragma once
#include <map>
#include <optional>
#include <string>

#include "core/platform/credential_store.h"

namespace stavora {

// Entries in memory; `usable` false is a store that refuses every call.
class MemoryCredentialStore : public CredentialStore {
  public:
    std::optional<std::string> get(const std::string& a) override {
        auto it = entries.find(a);
        // A store that is not usable looks the same to the caller as a missing entry.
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
        // Removing an absent entry also succeeds.
        entries.erase(a);
        return true;
    }
    // Turning this off keeps the entries, which can be read again once it is back on.
    bool usable = true;
    std::map<std::string, std::string> entries;
};

}  // namespace stavora
