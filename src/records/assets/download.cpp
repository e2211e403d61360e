/*
 * Fetches one HTTPS address into a new project file through libcurl, whose functions are looked up
 * at run time and reached through a table of pointers. download_https checks the scheme and calls
 * perform, which configures a handle, creates the destination and runs the transfer, while libcurl
 * hands the body to on_body piece by piece. The callback can stop a transfer just by returning a
 * short count, so it leaves the reason in the Transfer it shares with perform, which reads that
 * before libcurl's own code to choose the error text. After a failed perform, download_https
 * discards the destination.
 */
#include "assets/download.hpp"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <type_traits>

#include "project_files/file_names.hpp"
#include "project_files/write_file.hpp"
#include "removal/removal.hpp"
#include "util/os_error.hpp"

namespace assets {

namespace fs = std::filesystem;

// The views point at string literals, so they stay valid for the whole run. A status that is not
// listed, such as 299, falls to "Unknown Status".
std::string_view reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "Unknown Status";
    }
}

namespace {

// libcurl, loaded at the first download rather than with the executable: it and the libraries
// it pulls in (TLS, LDAP, SSH, Kerberos, …) cost every start, the window's first of all, which
// downloads nothing.
struct Curl {
    // decltype reads the declared type without evaluating the address, so these members do not
    // make the executable depend on libcurl when it is linked.
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
};

constexpr const char* CURL_LIBRARY = "libcurl.so.4";

// The library's functions once loaded and initialised, or why it could not be.
const Result<Curl>& curl_library() {
    // A local static is initialised once, and threads that arrive meanwhile wait for it. A failure
    // is kept as well: later downloads get the same error without another attempt until the
    // process restarts.
    static const Result<Curl> loaded = []() -> Result<Curl> {
        // Never closed: libcurl's global state lives until the process ends.
        void* library = ::dlopen(CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) return err(std::string(::dlerror()));
        Curl curl;
        bool found = true;
        // The cast takes its type from the member passed in, so pointer and declaration cannot
        // drift apart. A missing name clears `found` for good, whatever the later lookups give.
        auto take = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            found = found && function != nullptr;
        };
        take(curl.global_init, "curl_global_init");
        take(curl.easy_init, "curl_easy_init");
        take(curl.easy_setopt, "curl_easy_setopt");
        take(curl.easy_perform, "curl_easy_perform");
        take(curl.easy_getinfo, "curl_easy_getinfo");
        take(curl.easy_strerror, "curl_easy_strerror");
        take(curl.easy_cleanup, "curl_easy_cleanup");
        if (!found) return err(fmt::format("{} lacks a function this program calls", CURL_LIBRARY));
        // Runs inside the static's initialiser, hence once and before any handle is made.
        if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return err(fmt::format("{} did not start", CURL_LIBRARY));
        return curl;
    }();
    return loaded;
}

// What perform and on_body share during one transfer, passed through CURLOPT_WRITEDATA. `out` is
// borrowed: Cleanup closes it.
struct Transfer {
    const Curl* lib = nullptr;
    CURL* curl = nullptr;
    std::FILE* out = nullptr;
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    // Set at the first piece of a 2xx answer; it separates a body that broke off from a failure
    // before the body.
    bool body_started = false;
    long refused_status = 0;  // the status of an answer that is not 2xx
    bool too_large = false;
    std::string write_error;  // the system's text when the file could not be written
};

bool success_status(long status) { return status >= 200 && status <= 299; }

// Returning anything but `bytes` makes libcurl end the transfer with a write error, so each
// refusal first records its cause in the Transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (!t.body_started) {
        // The headers have arrived by the first piece of the body, so the status is known here and
        // an error page is refused before a byte reaches the file.
        long status = 0;
        t.lib->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        if (!success_status(status)) {
            t.refused_status = status;
            return 0;  // the body of an error page is not wanted
        }
        t.body_started = true;
    }
    // Tested before writing, so the file stays within the cap even when the server announces no
    // length. With a cap of 100 and 90 received, a piece of 10 is taken and one of 20 is refused.
    if (t.received + bytes > t.max_bytes) {
        t.too_large = true;
        return 0;
    }
    if (bytes != 0 && std::fwrite(data, 1, bytes, t.out) != bytes) {
        t.write_error = util::last_os_error_text();
        return 0;
    }
    t.received += bytes;
    return bytes;
}

// Releases the file and the handle on whichever return perform takes. The result of fclose is not
// looked at, which is why perform flushes first.
struct Cleanup {
    const Curl& lib;
    CURL* curl;
    std::FILE* out;
    ~Cleanup() {
        if (out) std::fclose(out);
        if (curl) lib.easy_cleanup(curl);
    }
};

// May leave a partly written file behind when it fails; removing it is left to download_https.
Result<void> perform(const fs::path& project, std::string_view url, const fs::path& destination,
                     const DownloadOptions& options) {
    const auto& loaded = curl_library();
    if (!loaded) return err("Failed to build the HTTP client: " + loaded.error());
    const Curl& lib = *loaded;
    CURL* curl = lib.easy_init();
    if (!curl) return err("Failed to build the HTTP client");
    Cleanup cleanup{lib, curl, nullptr};

    Transfer t;
    t.lib = &lib;
    t.curl = curl;
    t.max_bytes = options.max_bytes;
    char message[CURL_ERROR_SIZE] = {};
    // libcurl wants a terminated string, which a string_view does not promise.
    const std::string address(url);
    const std::string ca_file = options.ca_file ? options.ca_file->string() : std::string();

    // easy_setopt is variadic and converts nothing, so the values must already have the type the
    // option expects: hence 1L instead of 1 and the casts to long and curl_off_t.
    auto set = [&](CURLoption option, auto value) { return lib.easy_setopt(curl, option, value) == CURLE_OK; };
    // One refused option fails the whole setup, so no transfer starts without the HTTPS limit, the
    // certificate checks or the size cap. CURLOPT_NOSIGNAL keeps time-outs from using signals,
    // which suits a process with several threads.
    const bool configured =
        set(CURLOPT_URL, address.c_str()) && set(CURLOPT_PROTOCOLS_STR, "https") &&
        set(CURLOPT_REDIR_PROTOCOLS_STR, "https") && set(CURLOPT_FOLLOWLOCATION, 1L) && set(CURLOPT_MAXREDIRS, 10L) &&
        set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count())) && set(CURLOPT_NOSIGNAL, 1L) &&
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes)) &&
        set(CURLOPT_ERRORBUFFER, message) && set(CURLOPT_WRITEFUNCTION, on_body) && set(CURLOPT_WRITEDATA, &t) &&
        set(CURLOPT_USERAGENT, "ostrel-vivividi") &&
        // Loopback never goes through a proxy.
        set(CURLOPT_NOPROXY, "localhost,127.0.0.1,::1") && (ca_file.empty() || set(CURLOPT_CAINFO, ca_file.c_str()));
    if (!configured) return err("Failed to build the HTTP client");

    // Made in its folder reached as every project write's, never through a link put in its place.
    auto reached = project_files::reach_project_file(destination, project);
    if (!reached) return std::unexpected(reached.error());
    // A failure to write the download names its file.
    auto write_failure = [&](std::string_view reason) {
        return err(project_files::file_failure("write", destination, project, reason));
    };
    // O_EXCL demands a name that does not exist yet, and opening relative to the folder's
    // descriptor keeps to the folder just reached even if its path changes.
    const int fd = ::openat(reached->folder->get(), reached->name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return write_failure(util::last_os_error_text());
    // From here the stream owns the descriptor and Cleanup closes both. If fdopen fails the
    // descriptor is still ours and is closed by hand.
    cleanup.out = ::fdopen(fd, "wb");
    if (!cleanup.out) {
        // Taken before close, which may overwrite errno.
        const std::string reason = util::last_os_error_text();
        ::close(fd);
        return write_failure(reason);
    }
    t.out = cleanup.out;

    const CURLcode code = lib.easy_perform(curl);
    long status = 0;
    lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The buffer starts zeroed, so an empty one means libcurl gave no detail and the general text
    // for the code is used.
    const std::string detail = message[0] ? std::string(message) : std::string(lib.easy_strerror(code));

    // Must come before the test of `code`: a refusal in on_body reaches here as a plain write
    // error. The second half catches an answer without a body, say a bare 404, for which on_body
    // may not have run.
    if (t.refused_status != 0 || (code == CURLE_OK && !success_status(status))) {
        const long shown = t.refused_status != 0 ? t.refused_status : status;
        return err(fmt::format("Failed to download asset: HTTP {} {}", shown, reason_phrase(shown)));
    }
    // libcurl reports an announced length above the cap itself; on_body finds the ones that were
    // not announced.
    if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return err(
            fmt::format("Failed to download asset: the file is larger than the limit of {} bytes", options.max_bytes));
    if (!t.write_error.empty()) return write_failure(t.write_error);
    if (code != CURLE_OK) {
        if (t.body_started) return err(fmt::format("Failed to read download body: {}", detail));
        return err(fmt::format("Failed to download asset: {}", detail));
    }
    // Bytes still in the stream's buffer can fail here, for instance on a full disk, and the
    // download would otherwise count as complete.
    if (std::fflush(cleanup.out) != 0) return write_failure(util::last_os_error_text());
    return {};
}

}  // namespace

Result<void> download_https(const fs::path& project, std::string_view url, const fs::path& destination,
                            const DownloadOptions& options) {
    // Checked here too, so no caller can reach another scheme through this function.
    if (!url.starts_with("https://")) return err("Failed to download asset: only HTTPS addresses can be downloaded");
    auto done = perform(project, url, destination, options);
    // perform has returned, so Cleanup has already closed the file.
    if (!done) removal::discard_made(project, {destination});
    return done;
}

}  // namespace assets
