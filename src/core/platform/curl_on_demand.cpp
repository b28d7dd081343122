// The libcurl functions the HTTP client and the mail delivery call, bound to libcurl only at
// the first of these calls. libcurl and the 25 libraries it needs would otherwise be loaded
// and relocated at every start, while the first request comes after the first page is shown.
// The global set-up asked for before that is made when the library is loaded.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>

#include "core/platform/console.h"

namespace {

struct Curl {
    CURLcode (*global_init)(long);
    void (*global_cleanup)();
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    curl_mime* (*mime_init)(CURL*);
    void (*mime_free)(curl_mime*);
    curl_mimepart* (*mime_addpart)(curl_mime*);
    CURLcode (*mime_data)(curl_mimepart*, const char*, size_t);
    CURLcode (*mime_type)(curl_mimepart*, const char*);
    CURLcode (*mime_encoder)(curl_mimepart*, const char*);
};

// Set-up flags asked for before the library was loaded; -1: none asked.
std::atomic<long> g_pending_init{-1};
std::atomic<bool> g_loaded{false};

template <class F>
bool bind(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

const Curl* load() {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    auto* c = new Curl{};
    if (!lib || !bind(lib, "curl_global_init", c->global_init) ||
        !bind(lib, "curl_global_cleanup", c->global_cleanup) ||
        !bind(lib, "curl_easy_init", c->easy_init) ||
        !bind(lib, "curl_easy_setopt", c->easy_setopt) ||
        !bind(lib, "curl_easy_perform", c->easy_perform) ||
        !bind(lib, "curl_easy_getinfo", c->easy_getinfo) ||
        !bind(lib, "curl_easy_cleanup", c->easy_cleanup) ||
        !bind(lib, "curl_easy_strerror", c->easy_strerror) ||
        !bind(lib, "curl_slist_append", c->slist_append) ||
        !bind(lib, "curl_slist_free_all", c->slist_free_all) ||
        !bind(lib, "curl_mime_init", c->mime_init) || !bind(lib, "curl_mime_free", c->mime_free) ||
        !bind(lib, "curl_mime_addpart", c->mime_addpart) ||
        !bind(lib, "curl_mime_data", c->mime_data) || !bind(lib, "curl_mime_type", c->mime_type) ||
        !bind(lib, "curl_mime_encoder", c->mime_encoder)) {
        stavora::console::error("Network support could not be loaded: ", dlerror());
        delete c;
        return nullptr;
    }
    // Made once, here, before any transfer: the set-up is not thread-safe.
    if (const long flags = g_pending_init.load(); flags >= 0) c->global_init(flags);
    g_loaded = true;
    return c;
}

// The library, loaded at the first call from any thread; nullptr when it cannot be.
const Curl* curl() {
    static const Curl* const loaded = load();
    return loaded;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    // Kept for the load; callers make it once, before their threads start.
    if (!g_loaded) {
        g_pending_init = flags;
        return CURLE_OK;
    }
    return curl() ? curl()->global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup() {
    if (g_loaded) curl()->global_cleanup();
}

CURL* curl_easy_init() { return curl() ? curl()->easy_init() : nullptr; }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!curl()) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, option);
    CURLcode rc;
    // The argument's type follows from the option's number range.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        rc = curl()->easy_setopt(handle, option, va_arg(ap, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        rc = curl()->easy_setopt(handle, option, va_arg(ap, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        rc = curl()->easy_setopt(handle, option, va_arg(ap, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        rc = curl()->easy_setopt(handle, option, va_arg(ap, curl_off_t));
    else
        rc = curl()->easy_setopt(handle, option, va_arg(ap, void*));
    va_end(ap);
    return rc;
}

CURLcode curl_easy_perform(CURL* handle) {
    return curl() ? curl()->easy_perform(handle) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!curl()) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, info);
    void* out = va_arg(ap, void*);  // every kind of information is written through a pointer
    va_end(ap);
    return curl()->easy_getinfo(handle, info, out);
}

void curl_easy_cleanup(CURL* handle) {
    if (handle && curl()) curl()->easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    return curl() ? curl()->easy_strerror(code) : "network support could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl() ? curl()->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (list && curl()) curl()->slist_free_all(list);
}

curl_mime* curl_mime_init(CURL* handle) { return curl() ? curl()->mime_init(handle) : nullptr; }

void curl_mime_free(curl_mime* mime) {
    if (mime && curl()) curl()->mime_free(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
    return curl() ? curl()->mime_addpart(mime) : nullptr;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
    return curl() ? curl()->mime_data(part, data, size) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
    return curl() ? curl()->mime_type(part, type) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_encoder(curl_mimepart* part, const char* encoding) {
    return curl() ? curl()->mime_encoder(part, encoding) : CURLE_FAILED_INIT;
}

}  // extern "C"
