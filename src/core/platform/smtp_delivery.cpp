/*
 * Sends one plain-text mail over an encrypted SMTP connection with libcurl and reports failure as
 * text. smtp_deliver() first checks the account and the header values, then sets up the
 * connection, the envelope, the headers and the body, and only then runs the blocking transfer.
 * The small helpers put the address, the date and the line endings into the form the protocol
 * needs. What libcurl allocates is held in one Transfer object, so each early return releases it.
 */
#include "core/platform/smtp_delivery.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace stavora {
namespace {

// Lines longer than SMTP allows cannot go as 7bit.
constexpr std::size_t kMaxLine = 998;

// Measures the text between breaks, without the CRLF itself: a line of 998 bytes passes and one of
// 999 does not. It looks for CRLF pairs only, so the text must have gone through to_crlf() first.
bool has_long_line(const std::string& crlf_text) {
    std::size_t start = 0;
    while (start <= crlf_text.size()) {
        std::size_t end = crlf_text.find("\r\n", start);
        if (end == std::string::npos) end = crlf_text.size();
        if (end - start > kMaxLine) return true;
        // After the last line this lands beyond the end of the text, which stops the loop.
        start = end + 2;
    }
    return false;
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Frees what one delivery allocated, whatever way it ends.
struct Transfer {
    // Null when libcurl cannot create a handle; the caller has to test it before use. The
    // destructor frees these raw pointers, so a Transfer must not be copied.
    CURL* curl = curl_easy_init();
    curl_slist* recipients = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    ~Transfer() {
        if (mime) curl_mime_free(mime);
        // Freeing a null list is allowed, so the lists need no test.
        curl_slist_free_all(headers);
        curl_slist_free_all(recipients);
        if (curl) curl_easy_cleanup(curl);  // sends QUIT if the connection is still open
    }
};

// The parameter is unsigned because std::isalnum is undefined for negative values, which bytes
// from 0x80 up would be with a signed char. Those bytes are accepted, so UTF-8 names count as
// atoms.
bool atom_char(unsigned char c) {
    return c >= 0x80 || std::isalnum(c) ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Accepts "a.b" but not "", ".a", "a." or "a..b": dots may only stand between other characters.
bool dot_atom(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.' || s.find("..") != std::string_view::npos)
        return false;
    return std::all_of(s.begin(), s.end(),
                       [](unsigned char c) { return c == '.' || atom_char(c); });
}

}  // namespace

std::string mailbox_address(const std::string& address) {
    const std::size_t at = address.rfind('@');
    if (at == std::string::npos || at == 0) return {};
    const std::string_view local(address.data(), at), domain(address.data() + at + 1);
    const bool domain_ok =
        !domain.empty() && std::all_of(domain.begin(), domain.end(), [](unsigned char c) {
            return c >= 0x80 || std::isalnum(c) || c == '-' || c == '.';
        });
    if (!domain_ok) return {};
    if (dot_atom(local)) return address;
    std::string quoted = "\"";
    for (char c : local) {
        // Inside quotes a quote or backslash needs a backslash before it, so a"b turns into
        // "a\"b".
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"@" + std::string(domain);
}

bool is_ascii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string to_crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // Skips the LF of a CRLF pair, which would otherwise give a second line break.
            // "a\r\nb\rc\n" becomes "a\r\nb\r\nc\r\n".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string rfc5322_date(std::time_t t) {
    // Fixed English names, since strftime would take them from the locale. The order matches
    // tm_wday, where Sunday is 0, and tm_mon below, where January is 0.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday],
                  tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

std::string smtp_deliver(const SmtpAccount& account, const std::string& to,
                         const std::string& subject, const std::string& body, std::time_t date) {
    if (account.host.empty()) return "no outgoing mail server is set";
    if (account.port <= 0 || account.port > 65535) return "the mail server port is not valid";
    if (account.user.empty()) return "no mail account is set";
    // A line break in a header value would let it add headers of its own.
    const std::string mailbox = mailbox_address(to);
    // The separate test of the recipient is needed because mailbox_address() would quote a line
    // break in the local part instead of refusing it.
    if (mailbox.empty() || has_line_break(to) || has_line_break(subject) ||
        has_line_break(account.user))
        return "invalid recipient address or subject";

    Transfer t;
    if (!t.curl) return "could not start a mail transfer";
    CURL* c = t.curl;
    char errbuf[CURL_ERROR_SIZE] = {0};

    // An IPv6 literal needs brackets in the URL.
    const bool v6 = account.host.find(':') != std::string::npos && account.host.front() != '[';
    const std::string url = "smtps://" + (v6 ? "[" + account.host + "]" : account.host) + ":" +
                            std::to_string(account.port);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps libcurl from using signals, which affect the whole process and do not suit transfers
    // on worker threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Zero or less sets neither option and leaves libcurl's own defaults. Otherwise the same
    // figure limits both the connection phase and the whole transfer.
    if (account.timeout_ms > 0) {
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, account.timeout_ms);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, account.timeout_ms);
    }
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 is the value that makes libcurl require the certificate to match the host name.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!account.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, account.ca_file.c_str());
    // One connection per mail, ended (QUIT) within the transfer.
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_USERNAME, account.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, account.password.c_str());

    const std::string from = "<" + account.user + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    // libcurl copies the string into the list, so the temporary may go. The list itself is not
    // copied by the option below and must live until the transfer ends.
    t.recipients = curl_slist_append(t.recipients, ("<" + mailbox + ">").c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, t.recipients);

    // libcurl adds Mime-Version and the multipart Content-Type, but no Date.
    for (const std::string& h : {"Date: " + rfc5322_date(date), "From: " + account.user,
                                 "To: " + mailbox, "Subject: " + subject})
        t.headers = curl_slist_append(t.headers, h.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, t.headers);

    // CRLF lines: the part's text is canonical, and a bare LF never reaches the server.
    const std::string text = to_crlf(body);
    const bool ascii = is_ascii(text);
    t.mime = curl_mime_init(c);
    curl_mimepart* part = curl_mime_addpart(t.mime);
    curl_mime_data(part, text.data(), text.size());
    curl_mime_type(part, ascii ? "text/plain; charset=us-ascii" : "text/plain; charset=utf-8");
    // Non-ASCII text goes as base64. ASCII text goes unchanged unless a line is over the limit;
    // quoted-printable then folds it into short ones.
    curl_mime_encoder(part, !ascii ? "base64" : has_long_line(text) ? "quoted-printable" : "7bit");
    curl_easy_setopt(c, CURLOPT_MIMEPOST, t.mime);

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return {};
    // Some failures (a refused login among them) leave the buffer empty.
    return errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
}

}  // namespace stavora
