#pragma once
#include <string>

namespace stavora::server {

// "%a, %d %b %Y %H:%M:%S GMT" in English, whatever the process's locale.
std::string format_http_date(long long epoch_seconds);

}  // namespace stavora::server
