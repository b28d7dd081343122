#pragma once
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

}  // namespace stavora
