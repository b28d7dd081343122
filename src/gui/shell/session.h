#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "core/platform/credential_store.h"

namespace stavora {

class Controller;
class Page;
struct Services;
// The saved session's file in the working directory.
inline constexpr const char* kSessionFile = "session.json";

// The saved session: the address in session.json, the password in the credential store.
struct SavedSession {
    std::optional<std::string> email;
    std::optional<std::string> password;
    bool complete() const { return email.has_value() && password.has_value(); }
};

// Reads session.json and the password stored for its address. A file of the earlier form
// (with a password member) is converted: the password moves to the store, the file keeps
// the address only.
SavedSession load_session(CredentialStore& store, const std::filesystem::path& file);

// Writes the file with the address and stores the password under it.
void save_session(CredentialStore& store, const std::string& email, const std::string& password,
                  const std::filesystem::path& file);

// After an address change: when the saved session is the one of `old_email`, the file and
// the credential-store entry move to `new_email`.
void follow_address_change(CredentialStore& store, const std::string& old_email,
                           const std::string& new_email, const std::filesystem::path& file);

// After a password change, a completed reset or a sign-in with another password for
// `email`: when the saved session is that address's (blanks and case aside), the credential
// store's entry for it takes `password`, so the next start and a renewed session use it.
void follow_password_change(CredentialStore& store, const std::string& email,
                            const std::string& password, const std::filesystem::path& file);

// The logout's clearing: the store's entry for the file's address, then the file itself,
// each outcome printed.
void clear_saved_session(CredentialStore& store, const std::filesystem::path& file);

// Addresses as the service compares them: no surrounding blanks, no case.
std::string address_key(const std::string& email);

// Every page forgets the signed-out user (Page::sign_out), the monitor pages first.
void sign_out_pages(Controller& controller);

// The logout of every page with a bar: the "Logout" box first, then back to StartPage,
// the saved session in the working folder cleared, every page's hold on the user let go
// and the sign-in token dropped.
void logout(Controller& controller, Services& services);
void logout(Page& page);

}  // namespace stavora
