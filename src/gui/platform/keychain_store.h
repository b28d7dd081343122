#pragma once
#include <QString>
#include <optional>
#include <string>

#include "core/platform/credential_store.h"

namespace stavora {

// The platform's credential store through QtKeychain (the Secret Service on Linux):
// one entry per e-mail address under the application's own service name.
//
// Every job runs in a local event loop that ignores user input and gives up after
// `timeout_ms`; a locked keyring with a prompt nobody answers, or a missing session bus,
// never freezes the window. After a failure of the store itself (not a missing entry)
// the store is treated as unusable for the rest of the run, so later calls fail at once.
class KeychainCredentialStore : public CredentialStore {
  public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("Stavora"),
                                     int timeout_ms = 8000);

    std::optional<std::string> get(const std::string& address) override;
    bool set(const std::string& address, const std::string& secret) override;
    bool remove(const std::string& address) override;

    bool usable() const { return usable_; }

  private:
    void mark_unusable(const QString& what, const QString& reason);

    QString service_;
    int timeout_ms_;
    bool usable_ = true;
};

}  // namespace stavora
