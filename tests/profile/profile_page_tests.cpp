/*
 * Drives both profile pages inside a real application window by pressing canvas points, then
 * checks the dialogs, printed lines, requests and stored state. A press runs from the page through
 * the account client to SeenHttp, which notes the request and passes it on through curl to a local
 * service; the answer comes back the same way and updates the shared user record, the saved
 * session and the credential store. Tests swap a link of this chain when they need a fixed, held
 * or failing answer. Signing in empties the request list and the dialogs, so later counts start
 * from zero.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/account/account_calls.h"
#include "core/account/account_client.h"
#include "core/account/answers.h"
#include "core/platform/curl_http_client.h"
#include "gui/monitor/monitoring_dispatch.h"
#include "gui/profile/CorporateProfilePage.h"
#include "gui/profile/ProfilePage.h"
#include "gui/shell/session.h"
#include "gui/window/application_window.h"
#include "local_service.h"
#include "support/app_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;
using namespace std::chrono;

namespace {

// Passes requests on and keeps their bodies, to see what the page sent.
class SeenHttp : public HttpClient {
  public:
    // Keeps only a reference, so the inner client has to outlive this object.
    explicit SeenHttp(HttpClient& inner) : inner_(inner) {}
    HttpResponse request(const std::string& method, const std::string& url,
                         const std::optional<std::string>& body,
                         const HttpHeaders& headers) override {
        // Null when no override cursor is set, which is why the shape is read only after the
        // pointer is tested.
        const QCursor* c = QGuiApplication::overrideCursor();
        // Noted before the request is passed on, so a call that then fails is in the list too. The
        // target starts at "/api/", which leaves out the host and port; a URL without that part
        // would make substr throw, because find returns npos. A missing body is kept as a default
        // Json.
        sent.push_back({method + " " + url.substr(url.find("/api/")),
                        body ? Json::parse(*body) : Json(), c && c->shape() == Qt::WaitCursor});
        return inner_.request(method, url, body, headers);
    }
    struct Request {
        std::string target;
        Json body;
        bool busy;  // the wait cursor showed while it ran
    };
    std::vector<Request> sent;

  private:
    HttpClient& inner_;
};

// Answers every request with one fixed response.
class CannedHttp : public HttpClient {
  public:
    // Set by the test before a call; the same answer goes out whatever the method, address or
    // body.
    HttpResponse answer;
    HttpResponse request(const std::string&, const std::string&, const std::optional<std::string>&,
                         const HttpHeaders&) override {
        return answer;
    }
};

// Collects std::cerr while it lives.
struct CaptureStderr {
    // Has to stand before old, because members are initialised in the order of their declaration:
    // the initialiser of old hands this buffer to std::cerr and keeps the former one for the
    // destructor.
    std::ostringstream buf;
    std::streambuf* old = std::cerr.rdbuf(buf.rdbuf());
    ~CaptureStderr() { std::cerr.rdbuf(old); }
};

// A window with its whole chain of services. The order of the members matters: the client needs
// the service's address and http, and http needs curl, so each is declared after what it uses. The
// window comes last and is therefore destroyed first, while everything its pages point to is still
// alive.
struct ProfileWindow {
    test::AppFixture f;
    test::LocalService svc;
    // The body runs after all members are built, including those declared further down, so start
    // can already hand out http and client.
    explicit ProfileWindow(server::ServiceOptions o) : svc(test::Backend::sqlite, o) { start(); }
    CurlHttpClient curl{seconds(5), seconds(20)};
    SeenHttp http{curl};
    AccountClient client{http, svc.url(), f.clock};
    std::unique_ptr<ApplicationWindow> w;

    ProfileWindow() { start(); }
    // The service pointers are set before the window is built. The pages look them up again on
    // later presses, so a test can put another client or call runner into f.services afterwards
    // and it takes effect.
    void start() {
        f.services.http = &http;
        f.services.account = &client;
        w = std::make_unique<ApplicationWindow>(f.services);
    }
    ProfilePage& ind() { return *w->page_as<ProfilePage>(PageKind::ProfilePage); }
    CorporateProfilePage& cor() {
        return *w->page_as<CorporateProfilePage>(PageKind::CorporateProfilePage);
    }

    // Registers an account and signs it in, as the login page would; the page gets the record.
    UserRecord sign_in(ProfilePage& page, const std::string& email, const std::string& password,
                       const std::string& type = "Individual") {
        // A "Corporal" account is registered with a number of seats, here 3; for other types the
        // value is left out.
        const auto seats = type == "Corporal" ? std::optional<long long>(3) : std::nullopt;
        EXPECT_TRUE(
            client.register_to_api("Ada", "Byron", "Female", email, password, type, seats).ok());
        // A failed login becomes a null record, which the next check reports.
        UserRecord r = client.login_to_api(email, password).value_or(nullptr);
        EXPECT_TRUE(r);
        page.update_user_data(r);
        // Registration and login use the same client, so whatever they left behind is dropped
        // here. Tests that expect exactly one request or one box after a press depend on it.
        http.sent.clear();
        f.dialogs.clear();
        return r;
    }
    // Not a mere question: a login that succeeds also signs the shared client in anew, which gives
    // it a fresh token. Tests about ended tokens have to allow for that.
    bool can_sign_in(const std::string& email, const std::string& password) {
        return client.login_to_api(email, password).ok();
    }
    // Entries are numbered from 1. Name, address and account id are 1 to 3; the current password,
    // the new one and its confirmation are 4 to 6.
    void type_passwords(ProfilePage& p, const char* current, const char* fresh,
                        const char* confirm) {
        p.entry(4)->setText(current);
        p.entry(5)->setText(fresh);
        p.entry(6)->setText(confirm);
    }
    // A click on a canvas picture, by its centre.
    void press(ProfilePage& p, double x, double y) { ASSERT_TRUE(p.canvas()->press(x, y)); }
};

// Points on the canvas that hit the picture each constant is named after. They serve both pages,
// so a change of layout has to be followed here, or press finds nothing to hit or hits something
// else.
constexpr double kUpload[] = {707, 207};
constexpr double kDelete[] = {827, 203};
constexpr double kChangePassword[] = {928.66, 472.81};
constexpr double kConfirm[] = {921, 624};

// Two colours, split at w / 2, let a test tell from two pixels whether the full width of the
// picture is shown. The format follows the file name's suffix, so a name ending in .jpg gives a
// JPEG despite the function's name.
std::string write_png(const std::filesystem::path& file, int w, int h, QColor left, QColor right) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) img.setPixelColor(x, y, x < w / 2 ? left : right);
    img.save(QString::fromStdString(file.string()));
    return file.string();
}

}  // namespace

TEST(ProfilePage, BeforeAnySignInShowsPlaceholdersAndItsLayout) {
    ProfileWindow p;
    // The cast gives both list elements the same type; the corporate page is a ProfilePage, so the
    // same expectations run against each.
    for (ProfilePage* page : {&p.ind(), static_cast<ProfilePage*>(&p.cor())}) {
        // Names the page in a failure message, as both pass through the same checks.
        SCOPED_TRACE(page->metaObject()->className());
        ui::Canvas& c = *page->canvas();
        EXPECT_EQ(c.text(page->account_type_text()), "N/A");
        EXPECT_EQ(c.position(page->account_type_text()), QPointF(576, 560));
        EXPECT_EQ(page->entry(1)->text(), ProfilePage::kPlaceholderName);
        EXPECT_EQ(page->entry(2)->text(), ProfilePage::kPlaceholderEmail);
        EXPECT_EQ(page->entry(3)->text(), "A23KL2L");
        struct Text {
            const char* text;
            QPointF at;
            int px;
            QFont::Weight weight;
        };
        for (const Text& t : std::initializer_list<Text>{
                 {"Account :", {441, 114}, 18, QFont::Bold},
                 {"Full Name :", {482, 297}, 12, QFont::Medium},
                 {"Email :", {482, 362}, 12, QFont::Medium},
                 {"Account  ID:", {482, 426}, 12, QFont::Medium},
                 {"Modify Password : ", {826, 283}, 12, QFont::Bold},
                 {"Current Password :", {794.37, 315.29}, 8, QFont::Medium},
                 {"New Password :", {794.37, 360.19}, 8, QFont::Medium},
                 {"Confirm New Password :", {794.37, 405.09}, 8, QFont::Medium},
                 {"Subscription :", {428, 507}, 16, QFont::Bold},
                 {"Current Plan :", {454, 561}, 12, QFont::Medium}}) {
            // An id of 0 means that no such text was found. The test stops there, since position
            // and font would be asked of an item that does not exist.
            const ui::ItemId id = c.find_text(t.text);
            ASSERT_NE(id, 0) << t.text;
            EXPECT_EQ(c.position(id), t.at) << t.text;
            EXPECT_EQ(c.font(id).pixelSize(), t.px) << t.text;
            EXPECT_EQ(c.font(id).weight(), t.weight) << t.text;
            EXPECT_EQ(c.text_color(id).name(), "#ffffff");
        }
        const QRect geometry[] = {{492, 326, 188, 17}, {492, 388, 188, 17}, {492, 454, 188, 17},
                                  {791, 333, 178, 15}, {791, 376, 178, 15}, {791, 419, 178, 15}};
        // Entries count from 1 and the table from 0, hence the i - 1 below. Entries 4 to 6 are the
        // password fields.
        for (int i = 1; i <= 6; ++i) {
            ui::Entry* e = page->entry(i);
            EXPECT_EQ(e->geometry(), geometry[i - 1]) << i;
            EXPECT_EQ(e->echoMode(), i >= 4 ? QLineEdit::Password : QLineEdit::Normal) << i;
            EXPECT_EQ(e->text_color().name(), "#000716");
            EXPECT_EQ(e->font().pointSizeF(), 9);
            if (i >= 4) {
                e->setText("a b");
                EXPECT_EQ(e->displayText(), "***");  // every character, blanks too
                e->clear();
            }
        }
        EXPECT_EQ(c.image(page->picture_item()).size(),
                  QSize(page->image_11_width(), page->image_11_height()));
    }
    // The corporate page shows the corporate logo; the individual one the bar's image_3.png.
    const QImage logo =
        p.cor().canvas()->image(p.cor().canvas()->topmost_at(145.87, 71.2)).toImage();
    // The pictures are compared as QImage because that compares their pixels.
    EXPECT_EQ(logo, p.cor().load_asset("logo.png").toImage());
    const QImage ind_logo =
        p.ind().canvas()->image(p.ind().canvas()->topmost_at(145.87, 71.2)).toImage();
    EXPECT_EQ(ind_logo, p.ind().load_asset("image_3.png").toImage());
}

TEST(ProfilePage, ShowsTheSignedInRecordAndKeepsPasswordsAndPicture) {
    ProfileWindow p;
    ProfilePage& page = p.ind();
    // The password and the picture are put in before the sign-in, so the checks further down show
    // that loading a record leaves both alone.
    page.entry(4)->setText("typed");
    p.f.dialogs.choose_file_next(
        write_png(p.f.workdir.path() / "me.png", 50, 50, Qt::red, Qt::red));
    p.press(page, kUpload[0], kUpload[1]);
    const UserRecord r = p.sign_in(page, "ada@example.com", "first-pw");
    EXPECT_EQ(page.user_data(), r);  // the same record object as the other pages
    EXPECT_EQ(page.entry(1)->text(), "Ada Byron");
    EXPECT_EQ(page.entry(2)->text(), "ada@example.com");
    EXPECT_EQ(page.entry(3)->text().toStdString(), text_member(*r, "account_id"));
    // Registered as "Individual", the type is shown in lower case.
    EXPECT_EQ(page.canvas()->text(page.account_type_text()), "individual");
    EXPECT_EQ(page.entry(4)->text(), "typed");
    EXPECT_FALSE(page.uploaded_picture().isNull());

    // An empty last name leaves a trailing blank, which a confirm sends back as an empty last name.
    UserRecord copy = make_record(*r);
    (*copy)["last_name"] = "";
    // The change is made in a copy, so the record returned by the sign-in keeps its last name.
    page.update_user_data(copy);
    EXPECT_EQ(page.entry(1)->text(), "Ada ");
    p.press(page, kConfirm[0], kConfirm[1]);
    ASSERT_EQ(p.http.sent.size(), 1u);
    EXPECT_EQ(p.http.sent[0].body["first_name"], "Ada");
    EXPECT_EQ(p.http.sent[0].body["last_name"], "");
}

TEST(ProfilePage, ChangesThePasswordOfTheSignedInAccount) {
    ProfileWindow p;
    ProfilePage& page = p.ind();
    p.sign_in(page, "ada@example.com", "first-pw");
    page.entry(2)->setText("someone.else@example.com");  // the field is not what is sent
    p.type_passwords(page, "first-pw", "second pw ", "second pw ");
    // Started after the sign-in, so only what the press prints is compared.
    test::CaptureStdout out;
    p.press(page, kChangePassword[0], kChangePassword[1]);

    EXPECT_EQ(out.text(), "Password changed successfully\n");
    EXPECT_EQ(p.f.dialogs.last().kind, "info");
    EXPECT_EQ(p.f.dialogs.last().title, "Success");
    EXPECT_EQ(p.f.dialogs.last().text, "Password changed successfully");
    ASSERT_EQ(p.http.sent.size(), 1u);
    EXPECT_EQ(p.http.sent[0].target, "PUT /api/change_password");
    // The body is compared as a whole, so an extra member or the address typed above would fail
    // the test.
    EXPECT_EQ(p.http.sent[0].body, (Json{{"email", "ada@example.com"},
                                         {"current_password", "first-pw"},
                                         {"new_password", "second pw "}}));
    EXPECT_TRUE(p.can_sign_in("ada@example.com", "second pw "));  // typed blanks kept
    EXPECT_FALSE(p.can_sign_in("ada@example.com", "first-pw"));
    // The fields stay filled.
    EXPECT_EQ(page.entry(4)->text(), "first-pw");
    EXPECT_EQ(page.entry(6)->text(), "second pw ");
}

TEST(ProfilePage, PasswordChangeRefusals) {
    // One refused change. The flag sent says whether a request should go out at all; box is the
    // full text of the error, or null where only its beginning is checked and the rest is left to
    // the service.
    struct Case {
        const char* name;
        const char* current;
        const char* fresh;
        const char* confirm;
        bool sent;
        const char* box;
    } cases[] = {
        {"confirmation differs", "first-pw", "new-pw", "new-pW", false,
         "New passwords do not match"},
        {"wrong current password", "wrong", "new-pw", "new-pw", true,
         "Failed to change password: Current password is incorrect"},
        // Empty new password and confirmation match and are sent as they are.
        {"empty new password", "first-pw", "", "", true, nullptr},
    };
    ProfileWindow p;
    ProfilePage& page = p.cor();  // the corporate page runs the same code
    p.sign_in(page, "cora@example.com", "first-pw", "Corporal");
    // All cases use one account and none of them may succeed. If one did change the password, the
    // cases after it and the final sign-in would start from the wrong value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the requests are cleared between the cases. The boxes pile up, so each round looks
        // at the last one.
        p.http.sent.clear();
        p.type_passwords(page, c.current, c.fresh, c.confirm);
        test::CaptureStdout out;
        p.press(page, kChangePassword[0], kChangePassword[1]);
        EXPECT_EQ(p.http.sent.size(), c.sent ? 1u : 0u);
        const auto box = p.f.dialogs.last();
        EXPECT_EQ(box.kind, "error");
        EXPECT_EQ(box.title, "Error");
        if (c.box)
            EXPECT_EQ(box.text, c.box);
        else
            EXPECT_EQ(box.text.rfind("Failed to change password: ", 0), 0u) << box.text;
        // A confirmation that differs is caught by the page before any request, while a refusal by
        // the service comes back as an answer; the two print different lines.
        if (c.sent) {
            EXPECT_EQ(out.text(), "Failed to change password\n");
            EXPECT_EQ(p.http.sent[0].body["new_password"], c.fresh);
        } else {
            EXPECT_EQ(out.text(), "New passwords do not match\n");
        }
        // What is typed as a password must not turn up in the printed output.
        EXPECT_EQ(out.text().find("first-pw"), std::string::npos);
    }
    EXPECT_TRUE(p.can_sign_in("cora@example.com", "first-pw"));
}

TEST(ProfilePage, SendsTheProfileAsTyped) {
    ProfileWindow p;
    ProfilePage& page = p.ind();
    const UserRecord r = p.sign_in(page, "ada@example.com", "pw");
    const std::string id = text_member(*r, "account_id");
    // The full name is cut at its first blank and the rest is sent untouched. "Ada  Byron " has
    // two blanks in the middle, so the last name becomes " Byron " with one blank in front and one
    // behind, and " Ada" gives an empty first name.
    struct Case {
        const char* full_name;
        const char* first;
        const char* last;
    } cases[] = {
        {"Ada King Byron", "Ada", "King Byron"},
        {"Ada", "Ada", ""},
        {" Ada", "", "Ada"},
        {"Ada  Byron ", "Ada", " Byron "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full_name);
        p.http.sent.clear();
        page.entry(1)->setText(c.full_name);
        // From the second round on this is already the account's address, and sending it again
        // must still be accepted.
        page.entry(2)->setText("ada.king@example.com");
        test::CaptureStdout out;
        p.press(page, kConfirm[0], kConfirm[1]);
        ASSERT_EQ(p.http.sent.size(), 1u);
        EXPECT_EQ(p.http.sent[0].target, "PUT /api/update_profile");
        EXPECT_EQ(p.http.sent[0].body, (Json{{"first_name", c.first},
                                             {"last_name", c.last},
                                             {"email", "ada.king@example.com"},
                                             {"account_id", id}}));
        EXPECT_EQ(out.text(), "Profile updated successfully\n");
        EXPECT_EQ(p.f.dialogs.last().title, "Success");
        EXPECT_EQ(p.f.dialogs.last().text, "Profile updated successfully");
    }
    // The stored record follows the accepted profile, so later calls name the new address.
    EXPECT_EQ((*page.user_data())["email"], "ada.king@example.com");
    // The names are those of the last round, blanks included, so the record is updated after each
    // accepted change and not just after the first.
    EXPECT_EQ((*page.user_data())["first_name"], "Ada");
    EXPECT_EQ((*page.user_data())["last_name"], " Byron ");

    // A refusal shows the service's reason.
    page.entry(3)->setText("999999");
    test::CaptureStdout out;
    p.press(page, kConfirm[0], kConfirm[1]);
    EXPECT_EQ(out.text(), "Failed to update profile\n");
    EXPECT_EQ(p.f.dialogs.last().kind, "error");
    EXPECT_EQ(p.f.dialogs.last().text, "Failed to update profile: Not authorised for this account");
}

// As a user signs in on the login page: the session is saved with the password.
UserRecord sign_in_with_session(ProfileWindow& p, ProfilePage& page, const std::string& email,
                                const std::string& pw) {
    // The password goes to the credential store under the address; the file itself holds the
    // address alone.
    save_session(p.f.credentials, email, pw, p.f.workdir.path() / "session.json");
    return p.sign_in(page, email, pw);
}

// Returns the file's raw text, so a comparison covers its exact form and not only the values. A
// file that is missing or empty gives an empty string.
std::string session_file(ProfileWindow& p) {
    std::ifstream in(p.f.workdir.path() / "session.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ProfilePage, AddressChangeThenPasswordChange) {
    ProfileWindow p;
    ProfilePage& page = p.ind();
    // The returned record is the very object the page holds, so the change made by the press can
    // be read through r.
    const UserRecord r = sign_in_with_session(p, page, "ada@example.com", "pw");
    page.entry(2)->setText("countess@example.com");
    p.press(page, kConfirm[0], kConfirm[1]);
    ASSERT_EQ(p.f.dialogs.last().title, "Success");
    // The record, the saved session and the credential store take the new address.
    EXPECT_EQ((*r)["email"], "countess@example.com");
    EXPECT_EQ(session_file(p), R"({"email": "countess@example.com"})");
    // The password moves along with the address. A renewal looks it up under the address in use,
    // and an entry left under the old one would belong to no current address.
    EXPECT_EQ(p.f.credentials.get("countess@example.com"), "pw");
    EXPECT_FALSE(p.f.credentials.get("ada@example.com"));

    p.type_passwords(page, "pw", "pw-2", "pw-2");
    p.press(page, kChangePassword[0], kChangePassword[1]);
    EXPECT_EQ(p.f.dialogs.last().title, "Success") << p.f.dialogs.last().text;
    // The password change finds the new address in the record, which the profile change before it
    // has updated.
    EXPECT_EQ(p.http.sent.back().body["email"], "countess@example.com");
    EXPECT_TRUE(p.can_sign_in("countess@example.com", "pw-2"));
    // Every call ran under the wait cursor, and none is left after them.
    for (auto& r : p.http.sent) EXPECT_TRUE(r.busy) << r.target;
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ProfilePage, AnEndedTokenIsRenewedAndAnEndedSessionLeadsToTheLogin) {
    server::ServiceOptions o;
    // A token lasts 3 seconds, and the test moves the service's time on by 5, so it ends without
    // any real waiting.
    o.token_ttl_seconds = 3;
    ProfileWindow p(o);
    ProfilePage& page = p.ind();
    sign_in_with_session(p, page, "ada@example.com", "pw");
    // The page is brought to the front first, so that the later switch to the login page is a real
    // change.
    p.w->show_frame(PageKind::ProfilePage);
    p.svc.advance(seconds(5));
    // The token has ended by now. The first attempt cannot go through, and the page succeeds only
    // because the saved password lets the client sign in again and repeat the change.
    p.type_passwords(page, "pw", "pw-2", "pw-2");
    p.press(page, kChangePassword[0], kChangePassword[1]);
    // Signed in again with the saved password, and the change went through.
    EXPECT_EQ(p.f.dialogs.last().title, "Success") << p.f.dialogs.last().text;
    EXPECT_TRUE(p.can_sign_in("ada@example.com", "pw-2"));

    // can_sign_in signed the client in anew; it ends too, and now nothing can renew it.
    p.f.credentials.remove("ada@example.com");
    // The sign-in above started a new token, so time has to move past its 3 seconds once more.
    p.svc.advance(seconds(5));
    p.f.dialogs.clear();
    page.entry(1)->setText("Augusta King");
    p.press(page, kConfirm[0], kConfirm[1]);
    // Exactly one box: an ended session is not reported a second time as a failed update.
    ASSERT_EQ(p.f.dialogs.count(), 1u);
    EXPECT_EQ(p.f.dialogs.last().title, "Error");
    EXPECT_EQ(p.f.dialogs.last().text, "Your session has ended. Please sign in again.");
    EXPECT_EQ(p.w->current_page(), PageKind::LoginPage);
    EXPECT_EQ((*page.user_data())["first_name"], "Ada");  // nothing half done
}

TEST(ProfilePage, AChangedPasswordReplacesTheSavedOneOnBothPagesAndRenewsTheSessionLater) {
    server::ServiceOptions o;
    o.token_ttl_seconds = 3;
    ProfileWindow p(o);
    for (ProfilePage* page :
         {static_cast<ProfilePage*>(&p.ind()), static_cast<ProfilePage*>(&p.cor())}) {
        const bool corporate = page == &p.cor();
        SCOPED_TRACE(corporate ? "CorporateProfilePage" : "ProfilePage");
        const std::string email = corporate ? "corp@example.com" : "ada@example.com";
        save_session(p.f.credentials, email, "pw", p.f.workdir.path() / "session.json");
        p.sign_in(*page, email, "pw", corporate ? "Corporal" : "Individual");
        p.type_passwords(*page, "pw", "pw-2", "pw-2");
        p.press(*page, kChangePassword[0], kChangePassword[1]);
        EXPECT_EQ(p.f.dialogs.last().title, "Success");
        // The new password has to be saved at once. With the old one still in the store, the
        // renewal after the idle time would be refused and the update below would fail.
        EXPECT_EQ(p.f.credentials.entries.at(email), "pw-2");
        // Idle past the token's limit: the next action signs in again with the new password.
        p.svc.advance(seconds(5));
        page->entry(1)->setText("Augusta King");
        p.press(*page, kConfirm[0], kConfirm[1]);
        EXPECT_EQ(p.f.dialogs.last().title, "Success") << p.f.dialogs.last().text;
    }
    // A change for an address other than the saved session's leaves the saved one alone.
    p.sign_in(p.ind(), "other@example.com", "other pw");
    p.type_passwords(p.ind(), "other pw", "other pw 2", "other pw 2");
    p.press(p.ind(), kChangePassword[0], kChangePassword[1]);
    EXPECT_EQ(p.f.dialogs.last().title, "Success");
    EXPECT_EQ(p.f.credentials.entries.at("corp@example.com"), "pw-2");
    EXPECT_EQ(p.f.credentials.entries.count("other@example.com"), 0u);
}

TEST(ProfilePage, AnswersWithoutAReasonReadUnknownError) {
    test::AppFixture f;
    CannedHttp http;
    // Nothing has to listen at this address, because CannedHttp answers without opening a
    // connection.
    AccountClient client{http, "http://127.0.0.1:1", f.clock};
    f.services.account = &client;
    ApplicationWindow w(f.services);
    ProfilePage& page = *w.page_as<ProfilePage>(PageKind::ProfilePage);
    // Three ways of giving no reason: a body that is not JSON, an object whose only member is not
    // the one the page reads, and no body at all.
    for (const char* body : {"<html>Bad Gateway</html>", "{\"message\": \"no\"}", ""}) {
        SCOPED_TRACE(body);
        http.answer = {502, body};
        // Called directly and without a sign-in, so neither the canvas nor a user record is needed
        // to reach the answer.
        page.ConfirmChange();
        EXPECT_EQ(f.dialogs.last().text, "Failed to update profile: Unknown error");
        // All password fields are empty here. An empty new password equals an empty confirmation,
        // so the page goes on to send the request instead of stopping at the comparison.
        page.change_password();
        EXPECT_EQ(f.dialogs.last().text, "Failed to change password: Unknown error");
    }
}

TEST(ProfilePage, AnUnreachableServiceEndsTheClickWithTheConnectionBox) {
    ProfileWindow p;
    ProfilePage& page = p.ind();
    const UserRecord r = p.sign_in(page, "ada@example.com", "pw");
    // Goes straight to curl and past SeenHttp, to a port where no service is expected, so the
    // connection itself fails and no answer ever comes.
    AccountClient gone{p.curl, "http://127.0.0.1:1", p.f.clock};
    p.f.services.account = &gone;
    p.type_passwords(page, "pw", "secret-new", "secret-new");
    page.entry(1)->setText("Ada Lovelace");
    test::CaptureStdout out;
    CaptureStderr err;
    // Both controls are pressed in turn, as each has its own message for the error stream and each
    // should end in the same connection box.
    p.press(page, kChangePassword[0], kChangePassword[1]);
    p.press(page, kConfirm[0], kConfirm[1]);
    ASSERT_EQ(p.f.dialogs.count(), 2u);
    for (const auto& box : p.f.dialogs.boxes()) {
        EXPECT_EQ(box.kind, "error");
        EXPECT_EQ(box.title, "Connection Error");
        EXPECT_EQ(box.text, "Please check your internet connection and try again.");
    }
    EXPECT_EQ(out.text(), "");
    EXPECT_NE(err.buf.str().find("Password change failed: "), std::string::npos);
    EXPECT_NE(err.buf.str().find("Profile update failed: "), std::string::npos);
    // The failure is described on std::cerr, but the new password that was typed must stay out of
    // it.
    EXPECT_EQ(err.buf.str().find("secret-new"), std::string::npos);
    // The typed text and the record stay as they were, so the user can try again without typing it
    // all anew.
    EXPECT_EQ(page.entry(1)->text(), "Ada Lovelace");
    EXPECT_EQ(page.user_data(), r);
}

// Changes whose answers are held: the page stays free, Log out works, and what comes after the
// sign-out is dropped with no box and nothing changed.
TEST(ProfilePage, AChangeThatWaitsLetsTheUserLogOutAndItsAnswerIsDropped) {
    ProfileWindow p;
    ProfilePage& page = p.ind();
    p.sign_in(page, "ada@example.com", "first-pw");
    p.w->show();
    p.w->show_frame(PageKind::ProfilePage);
    // Each round holds one of the two changes. The control points at one of the coordinate arrays
    // above, and that address is also used to tell which one it is.
    struct Case {
        const char* what;
        const double* control;
    } cases[] = {{"profile", kConfirm}, {"password", kChangePassword}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.w->show_frame(PageKind::ProfilePage);
        page.entry(1)->setText("Augusta King");
        p.type_passwords(page, "first-pw", "second-pw", "second-pw");
        // While this is set, calls wait in a queue until run_pending, so the state between the
        // press and the answer can be examined.
        p.f.calls.hold = true;
        p.press(page, c.control[0], c.control[1]);
        // Stops the test if no call is waiting; the next line reads through the cursor pointer,
        // which would then be null.
        ASSERT_EQ(p.f.calls.pending(), 1);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // The control pressed is greyed while its call waits; the other is not.
        ui::Canvas& canvas = *page.canvas();
        const ui::ItemId pressed = canvas.topmost_at(c.control[0], c.control[1]);
        // Compares the addresses of the arrays and not their numbers, which works because the
        // cases hold pointers to the same constants.
        const double* other = c.control == kConfirm ? kChangePassword : kConfirm;
        EXPECT_TRUE(canvas.waiting(pressed));
        EXPECT_FALSE(canvas.waiting(canvas.topmost_at(other[0], other[1])));
        p.press(page, kConfirm[0], kConfirm[1]);  // one change at a time
        p.press(page, kChangePassword[0], kChangePassword[1]);
        EXPECT_EQ(p.f.calls.pending(), 1);
        logout(*p.w, p.f.services);
        // The only box is the one from the logout itself. Neither the waiting change nor the two
        // further presses may add another.
        ASSERT_EQ(p.f.dialogs.count(), 1u);
        EXPECT_EQ(p.f.dialogs.last().title, "Logout");
        // Logging out ends the waiting state at once, both the cursor and the greyed control, and
        // does not leave that to the answer.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(canvas.waiting(pressed));
        // The held call runs only now, after the sign-out. An answer that was not dropped would
        // show a second box or bring the user back to the profile page.
        p.f.calls.run_pending();
        EXPECT_EQ(p.f.dialogs.count(), 1u) << p.f.dialogs.last().title;
        EXPECT_NE(p.w->current_page(), PageKind::ProfilePage);
        p.f.calls.hold = false;
        p.sign_in(page, "ada" + std::string(c.what) + "@example.com", "first-pw");
    }
}

// On the calls' own thread, through the window's dispatcher: the answer lands as before.
TEST(ProfilePage, ThroughTheCallsThreadTheAnswerLandsAsBefore) {
    ProfileWindow p;
    QtUiDispatcher window_thread;
    // Declared after the dispatcher it delivers through, so it is destroyed first and cannot hand
    // an answer to a dispatcher that is gone.
    WorkerAccountCalls calls(window_thread);
    // Replaces the fixture's call runner after the window was built; the page picks it up at the
    // next press.
    p.f.services.calls = &calls;
    ProfilePage& page = p.ind();
    p.sign_in(page, "ada@example.com", "first-pw");
    page.entry(1)->setText("Augusta King");
    p.press(page, kConfirm[0], kConfirm[1]);
    EXPECT_EQ(p.f.dialogs.count(), 0u);  // not yet: the call is away
    // When this returns the answer has been dealt with, so the box, the record and the cursor can
    // be checked straight away.
    calls.run_pending();
    ASSERT_EQ(p.f.dialogs.count(), 1u);
    EXPECT_EQ(p.f.dialogs.last().title, "Success");
    EXPECT_EQ((*page.user_data())["first_name"], "Augusta");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ProfilePage, UploadsAndDeletesAPictureInMemory) {
    ProfileWindow p;
    ProfilePage& page = p.ind();
    ui::Canvas& c = *page.canvas();
    const QSize size(page.image_11_width(), page.image_11_height());
    const QPointF centre = c.position(page.picture_item());
    const QImage placeholder = page.placeholder().toImage();
    // Fetches the picture anew on each call, so every check sees what the canvas holds at that
    // moment.
    auto shown = [&] { return c.image(page.picture_item()).toImage(); };

    // Cancelled: nothing changes, nothing is written.
    {
        test::CaptureStdout out;
        // No file was lined up with choose_file_next, so the dialog behaves as if the user had
        // cancelled it.
        p.press(page, kUpload[0], kUpload[1]);
        EXPECT_EQ(p.f.dialogs.last().kind, "open_file");
        EXPECT_EQ(p.f.dialogs.last().title, "");
        EXPECT_EQ(p.f.dialogs.last().text, "");  // no filter
        EXPECT_EQ(shown(), placeholder);
        EXPECT_EQ(out.text(), "");
    }
    // A wide picture is squeezed to the placeholder's size, not letterboxed.
    p.f.dialogs.choose_file_next(
        write_png(p.f.workdir.path() / "wide.png", 800, 100, Qt::red, Qt::blue));
    p.press(page, kUpload[0], kUpload[1]);
    QImage first = shown();
    EXPECT_EQ(first.size(), size);
    EXPECT_EQ(c.position(page.picture_item()), centre);
    // Samples lie two pixels in from opposite corners. A picture fitted with its proportions kept,
    // 800 by 100, would leave bars along the top and bottom, and neither point would have the
    // picture's colour.
    EXPECT_EQ(first.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(first.pixelColor(size.width() - 3, size.height() - 3), QColor(Qt::blue));

    // A second upload replaces the first; deleting brings back the placeholder.
    p.f.dialogs.choose_file_next(
        write_png(p.f.workdir.path() / "green.jpg", 64, 64, Qt::green, Qt::green));
    p.press(page, kUpload[0], kUpload[1]);
    // Only a difference from the first picture is asked for, because JPEG does not keep colours
    // exactly.
    EXPECT_NE(shown(), first);
    EXPECT_EQ(shown().size(), size);
    test::CaptureStdout out;
    p.press(page, kDelete[0], kDelete[1]);
    EXPECT_EQ(shown(), placeholder);
    p.press(page, kDelete[0], kDelete[1]);  // without an upload: the same line again
    EXPECT_EQ(out.count_line("Uploaded image deleted"), 2);
    EXPECT_EQ(shown(), placeholder);

    // A file that is not a picture leaves the frame as it was and says so.
    std::ofstream(p.f.workdir.path() / "notes.png") << "not a picture";
    // The name ends in .png but the content is plain text, so the suffix alone must not be taken
    // as proof of a picture.
    p.f.dialogs.choose_file_next((p.f.workdir.path() / "notes.png").string());
    CaptureStderr err;
    p.press(page, kUpload[0], kUpload[1]);
    EXPECT_EQ(shown(), placeholder);
    EXPECT_EQ(p.f.dialogs.last().kind, "error");
}

TEST(CorporateProfilePage, KeepsItsOwnPictureAndRecord) {
    ProfileWindow p;
    p.f.dialogs.choose_file_next(
        write_png(p.f.workdir.path() / "cor.png", 40, 40, Qt::red, Qt::red));
    p.press(p.cor(), kUpload[0], kUpload[1]);
    EXPECT_FALSE(p.cor().uploaded_picture().isNull());
    // Both pages come from the same code, so this guards against a picture shared between the
    // objects.
    EXPECT_TRUE(p.ind().uploaded_picture().isNull());
    EXPECT_EQ(p.ind().canvas()->image(p.ind().picture_item()).toImage(),
              p.ind().placeholder().toImage());

    p.sign_in(p.ind(), "ada@example.com", "pw");
    // The sign-in handed its record to the individual page alone, so the corporate page still
    // shows its placeholders.
    EXPECT_EQ(p.cor().entry(1)->text(), ProfilePage::kPlaceholderName);
    EXPECT_EQ(p.cor().canvas()->text(p.cor().account_type_text()), "N/A");

    // The page's own bar item does nothing here.
    p.w->show_frame(PageKind::CorporateProfilePage);
    test::CaptureStdout out;
    p.cor().canvas()->press(120, 316);  // "Profile Page"
    EXPECT_EQ(out.text(), "");
}

// What the window paints of both profile pages: the uploaded wide picture squeezed into its
// place, both halves showing, and the typed passwords as masks. STAVORA_GRAB_DIR keeps the
// two pages as PNG, for a look.
TEST(ProfilePage, PaintsTheSqueezedPictureAndMaskedPasswords) {
    ProfileWindow p;
    p.sign_in(p.ind(), "ada@example.com", "pw");
    p.sign_in(p.cor(), "cora@example.com", "pw", "Corporal");
    // The passwords start with "abc", which is the text looked for further down to see whether the
    // display gives them away.
    p.type_passwords(p.ind(), "abc", "abcdef", "abcdef");
    p.f.dialogs.choose_file_next(
        write_png(p.f.workdir.path() / "wide.png", 800, 100, Qt::darkCyan, Qt::darkMagenta));
    p.press(p.cor(), kUpload[0], kUpload[1]);
    p.w->show();
    // Null when the variable is not set; the pages are then painted and checked as usual, but
    // nothing is written.
    const char* dir = std::getenv("STAVORA_GRAB_DIR");
    auto painted = [&](PageKind kind, const char* name) {
        p.w->show_frame(kind);
        // Lets the events from the page switch run before the window is grabbed.
        QApplication::processEvents();
        const QImage shot = p.w->grab().toImage();
        if (dir) shot.save(QString("%1/%2.png").arg(dir, name));
        return shot;
    };
    const QImage ind = painted(PageKind::ProfilePage, "ProfilePage");
    for (int i : {4, 5, 6}) {
        // Makes sure the field holds text, as an empty one would pass the check for masking as
        // well.
        EXPECT_FALSE(p.ind().entry(i)->text().isEmpty());
        EXPECT_FALSE(p.ind().entry(i)->displayText().contains("abc")) << "entry " << i;
    }
    const QImage cor = painted(PageKind::CorporateProfilePage, "CorporateProfilePage");
    // The canvas rectangle is used as it stands to find the picture in the window grab. This
    // relies on the canvas starting at the window's top left corner and being painted at a scale
    // of 1.
    const QRect place = p.cor().canvas()->bounds(p.cor().picture_item()).toAlignedRect();
    // A point outside the image has no valid colour, so the test ends here if the picture does not
    // lie wholly within the grab.
    ASSERT_TRUE(cor.rect().contains(place));
    const int mid = place.center().y();
    // A quarter of the width in from each side lies well inside its half, away from the seam in
    // the middle, where scaling may blend the two colours.
    EXPECT_EQ(cor.pixelColor(place.left() + place.width() / 4, mid), QColor(Qt::darkCyan));
    EXPECT_EQ(cor.pixelColor(place.right() - place.width() / 4, mid), QColor(Qt::darkMagenta));
    // The individual page keeps its placeholder there.
    EXPECT_NE(ind.pixelColor(place.left() + place.width() / 4, mid), QColor(Qt::darkCyan));
}
