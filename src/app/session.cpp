/*
 * Remembers who was signed in: the address goes to a JSON file, the password to the credential
 * store under that address. Loading reads the file first and uses its address to look the password
 * up; a file that still holds the password itself is converted on the way. Clearing needs the same
 * order, because the address that names the stored password is gone once the file is deleted.
 */
#include "app/session.h"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace stavora {
namespace {

using Json = nlohmann::ordered_json;

std::optional<Json> read_object(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    // With exceptions switched off, malformed text gives a discarded value. That is not an object
    // either, so the check below catches bad syntax as well as a list or a number.
    Json j = Json::parse(in, nullptr, false);
    if (!j.is_object()) {
        std::cout << file.filename().string()
                  << " is not a JSON object; there is no saved session." << std::endl;
        return std::nullopt;
    }
    return j;
}

// One line, ", " and ": " separators, no line break at the end.
void write_email_only(const std::filesystem::path& file, const std::string& email) {
    Json j = Json::object();
    j["email"] = email;
    std::ofstream out(file, std::ios::trunc | std::ios::binary);
    out << "{\"email\": " << j["email"].dump(-1, ' ', true) << "}";
}

}  // namespace

SavedSession load_session(CredentialStore& store, const std::filesystem::path& file) {
    SavedSession s;
    auto j = read_object(file);
    if (!j) return s;
    auto email = j->find("email");
    auto password = j->find("password");
    const bool has_email = email != j->end() && email->is_string();
    if (password != j->end()) {
        // Earlier form: the password moves out of the file.
        if (has_email && password->is_string()) {
            const std::string addr = email->get<std::string>();
            const std::string pw = password->get<std::string>();
            if (!store.set(addr, pw))
                std::cout << "The credential store cannot be used; the session will not be "
                             "remembered."
                          << std::endl;
            write_email_only(file, addr);
            s.email = addr;
            s.password = pw;
            return s;
        }
        if (!has_email) {
            // Without an address there is no key to store the password under, so both are dropped.
            // The empty object left behind loads as no session next time.
            std::ofstream(file, std::ios::trunc) << "{}";
            return s;
        }
    }
    if (!has_email) return s;
    s.email = email->get<std::string>();
    s.password = store.get(*s.email);
    return s;
}

void save_session(CredentialStore& store, const std::string& email, const std::string& password,
                  const std::filesystem::path& file) {
    write_email_only(file, email);
    if (!store.set(email, password))
        std::cout << "The credential store cannot be used; the session will not be remembered."
                  << std::endl;
}

void clear_saved_session(CredentialStore& store, const std::filesystem::path& file) {
    if (auto j = read_object(file)) {
        auto email = j->find("email");
        if (email != j->end() && email->is_string()) store.remove(email->get<std::string>());
    }
    // With an error code passed in, the filesystem calls report failures through it and do not
    // throw.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        std::cout << "session.json does not exist." << std::endl;
        return;
    }
    if (std::filesystem::remove(file, ec) && !ec) {
        std::cout << "session.json has been deleted." << std::endl;
    } else {
        std::cout << "Error deleting session.json: " << ec.message() << std::endl;
    }
}

}  // namespace stavora
