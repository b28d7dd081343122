#pragma once
#include <ctime>
#include <string>

namespace stavora {

// Where and as whom a mail is delivered; read from the settings at each send.
struct SmtpAccount {
    std::string host;
    int port = 465;
    std::string user;      // also the sender address
    std::string password;  // never printed
    std::string ca_file;   // an extra CA bundle beside the system's ("" for none)
    long timeout_ms = 0;   // the whole dialogue; 0: no limit
};

// One delivery over libcurl's smtps://, blocking: TLS from the first byte, the server's
// certificate and host name checked, login, one multipart/mixed message with one text/plain
// part, QUIT. "" on success, otherwise the error's text (never a credential). The
// application's mail sender and the account service both send through it.
std::string smtp_deliver(const SmtpAccount& account, const std::string& to,
                         const std::string& subject, const std::string& body, std::time_t date);

// Parts of the message, visible for tests.
bool is_ascii(const std::string& text);
// Every line ending (LF, CR or CRLF) as CRLF.
std::string to_crlf(const std::string& text);
// The address as the SMTP envelope and the To header carry it: a local part that is not a
// plain dot-atom quoted ("a,b"@x.com). "" when the domain cannot be written there.
std::string mailbox_address(const std::string& address);
// "Sun, 20 Dec 2026 12:00:00 +0000", independent of the locale.
std::string rfc5322_date(std::time_t t);

}  // namespace stavora
