#include "gui/shell/session.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/account/account_client.h"
#include "core/platform/console.h"
#include "core/platform/local_file.h"
#include "gui/shell/controller.h"
#include "gui/shell/page.h"
#include "gui/shell/services.h"

namespace stavora {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kNotRemembered =
    "The credential store cannot be used; the session will not be remembered.";

// The file's object; nullopt when it is absent, unusable or not a JSON object.
std::optional<Json> read_object(const std::filesystem::path& file, bool report) {
    const LocalFile f = read_local_file(file);
    if (f.status == LocalFile::unusable && report)
        console::line(file.filename().string(), " cannot be used (", f.reason,
                      "); there is no saved session.");
    if (f.status != LocalFile::ok) return std::nullopt;
    Json j = Json::parse(f.text, nullptr, false);
    if (!j.is_object()) {
        if (report)
            console::line(file.filename().string(),
                          " is not a JSON object; there is no saved session.");
        return std::nullopt;
    }
    return j;
}

// One line, ", " and ": " separators, no line break at the end, replaced as a whole.
void write_object(const std::filesystem::path& file, const Json& j) {
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : j.items()) {
        if (!first) text += ", ";
        first = false;
        text += Json(key).dump(-1, ' ', true, Json::error_handler_t::replace);
        text += ": ";
        text += value.dump(-1, ' ', true, Json::error_handler_t::replace);
    }
    text += "}";
    const FileWrite w = write_local_file(file, text);
    if (w.outcome == FileWrite::not_written)
        console::line("Error writing ", file.filename().string());
    else if (w.outcome == FileWrite::not_replaced)
        console::line("Error writing ", file.filename().string(), ": ", w.reason);
}

void write_email_only(const std::filesystem::path& file, const std::string& email) {
    Json j = Json::object();
    j["email"] = email;
    write_object(file, j);
}

void store_or_report(CredentialStore& store, const std::string& email,
                     const std::string& password) {
    if (!store.set(email, password)) console::line(kNotRemembered);
}

// Without a credential store only the file goes.
void clear_session(CredentialStore* store, const std::filesystem::path& file) {
    if (auto j = read_object(file, false)) {
        auto email = j->find("email");
        if (store && email != j->end() && email->is_string())
            store->remove(email->get<std::string>());
    }
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        console::line("session.json does not exist.");
        return;
    }
    if (std::filesystem::remove(file, ec) && !ec) {
        console::line("session.json has been deleted.");
    } else {
        console::line("Error deleting session.json: ", ec.message());
    }
}

}  // namespace

std::string address_key(const std::string& email) {
    const auto first = email.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    std::string key = email.substr(first, email.find_last_not_of(" \t") - first + 1);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

SavedSession load_session(CredentialStore& store, const std::filesystem::path& file) {
    SavedSession s;
    auto j = read_object(file, true);
    if (!j) return s;
    auto email = j->find("email");
    const bool has_email = email != j->end() && email->is_string();
    auto password = j->find("password");
    if (password != j->end()) {
        // Earlier form: the password moves out of the file into the store.
        if (has_email && password->is_string()) {
            const std::string addr = email->get<std::string>();
            const std::string pw = password->get<std::string>();
            store_or_report(store, addr, pw);
            write_email_only(file, addr);
            s.email = addr;
            s.password = pw;
            return s;
        }
        // Whatever else it holds, a password never stays in the file.
        j->erase("password");
        write_object(file, *j);
    }
    if (!has_email) return s;
    s.email = email->get<std::string>();
    s.password = store.get(*s.email);
    return s;
}

void save_session(CredentialStore& store, const std::string& email, const std::string& password,
                  const std::filesystem::path& file) {
    write_email_only(file, email);
    store_or_report(store, email, password);
}

void follow_address_change(CredentialStore& store, const std::string& old_email,
                           const std::string& new_email, const std::filesystem::path& file) {
    if (old_email == new_email || new_email.empty()) return;
    auto j = read_object(file, false);
    if (!j) return;
    auto email = j->find("email");
    if (email == j->end() || !email->is_string() || email->get<std::string>() != old_email) return;
    write_email_only(file, new_email);
    if (auto password = store.get(old_email)) {
        store_or_report(store, new_email, *password);
        store.remove(old_email);
    }
}

void follow_password_change(CredentialStore& store, const std::string& email,
                            const std::string& password, const std::filesystem::path& file) {
    auto j = read_object(file, false);
    if (!j || email.empty()) return;
    auto saved = j->find("email");
    if (saved == j->end() || !saved->is_string()) return;
    // The entry stays under the address as the file has it: that is the one read at start.
    const std::string address = saved->get<std::string>();
    if (address_key(address) != address_key(email)) return;
    if (store.get(address) == password) return;
    store_or_report(store, address, password);
}

void clear_saved_session(CredentialStore& store, const std::filesystem::path& file) {
    clear_session(&store, file);
}

void sign_out_pages(Controller& controller) {
    // The monitor pages first: ending a run writes its time into the signed-out user's
    // record and dashboard, which the other pages then forget.
    constexpr PageKind kMonitors[] = {PageKind::MonitorPage, PageKind::CorporateMonitorPage};
    for (PageKind kind : kMonitors)
        if (Page* p = controller.built_page(kind)) p->sign_out();
    for (PageKind kind : kAllPageKinds) {
        if (std::find(std::begin(kMonitors), std::end(kMonitors), kind) != std::end(kMonitors))
            continue;
        if (Page* p = controller.built_page(kind)) p->sign_out();
    }
    controller.pages_signed_out();
}

void logout(Controller& controller, Services& services) {
    // The box blocks: the page with the bar stays on top until it is closed.
    services.dialogs->info("Logout", "Logging out of Stavora");
    console::line("login out ...");
    controller.show_frame(PageKind::StartPage);
    const auto file = services.paths.working_dir.empty()
                          ? std::filesystem::path("session.json")
                          : services.paths.working_dir / "session.json";
    clear_session(services.credentials, file);
    // Nothing of this user is left for the next one: no run, no pause, no typed text.
    sign_out_pages(controller);
    // The signed-out account's token ends on the service too, without waiting for it.
    services.account->sign_out();
}

void logout(Page& page) { logout(page.controller(), page.services()); }

}  // namespace stavora
