/*
 * Probes a local HTTP service with libcurl and opens its page only if the probe succeeds.
 * check_tablet_test_service performs the request while on_header_line collects the identifying
 * header into a HeaderCapture on the stack; once the transfer has ended, the status is judged
 * first and the header second. open_tablet_test runs that check and then calls the given opener,
 * so tests can pass one of their own.
 */
#include "tablets/tablet_test_service.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

#include "config/tablet_test_service.hpp"
#include "platform/start_program.hpp"

namespace qv {
namespace {

struct CurlHandle {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// The once flag keeps concurrent first checks from running the global set-up twice or using
// libcurl before it is finished.
void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header names are case-insensitive in HTTP; only A to Z are folded, independent of the locale.
bool ascii_case_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// What the header callback keeps of the last response's headers (libcurl hands them one
// line at a time; a new status line starts a new response).
struct HeaderCapture {
    std::optional<std::string> identification;
};

// Returning anything but the full length would make libcurl abort the transfer, so lines of no
// interest also answer length.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
    auto& capture = *static_cast<HeaderCapture*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // An interim response such as 100 Continue has headers of its own; forgetting them leaves
        // only those of the final response.
        capture.identification.reset();
        return length;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const auto colon = line.find(':');
    // The blank line that ends the headers has no colon and leaves here.
    if (colon == std::string_view::npos) return length;
    if (!ascii_case_equal(line.substr(0, colon), config::tablet_test_header_name)) return length;
    std::string_view value = line.substr(colon + 1);
    // Leading and trailing blanks belong to the header's syntax, not to its value.
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // A second header of the name makes the identification ambiguous: it then matches nothing.
    capture.identification = capture.identification ? std::string("\n") : std::string(value);
    return length;
}

// Claims every byte as handled so that the transfer continues; without a write callback libcurl
// would print the body to standard output.
std::size_t ignore_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

bool is_tablet_test_identification(std::string_view received, std::string_view expected) {
    if (received.empty()) return false;
    for (const char c : received) {
        // Plain char may be signed, which would turn bytes from 0x80 up into negative numbers. The
        // "\n" that on_header_line stores for a repeated header is 0x0A and is refused by this
        // test.
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
    }
    return received == expected;
}

Status check_tablet_test_service() {
    initialise_curl_once();
    std::unique_ptr<CURL, CurlHandle> handle(curl_easy_init());
    if (!handle) return error(std::string(tablet_test_no_answer_text));
    HeaderCapture capture;
    const std::string url(config::tablet_test_health_url);
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, config::tablet_test_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    // Keeps libcurl from using signals for time-outs, which does not suit a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
    // libcurl keeps only the pointer, so capture must outlive the transfer.
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &capture);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ignore_body);
    const CURLcode done = curl_easy_perform(curl);
    if (done != CURLE_OK) return error(ErrorKind::not_found, std::string(tablet_test_no_answer_text));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are left for the next test: 404 and 500 end here as no answer, 302 goes on to
    // "another service", and 200 or 204 go on to the header check.
    if (status >= 400 || status < 200) return error(ErrorKind::not_found, std::string(tablet_test_no_answer_text));
    // The real service never redirects its health path: a redirect is another program.
    if (status >= 300) return error(ErrorKind::invalid, std::string(tablet_test_other_service_text));
    if (!capture.identification ||
        !is_tablet_test_identification(*capture.identification, config::tablet_test_header_value))
        return error(ErrorKind::invalid, std::string(tablet_test_other_service_text));
    return {};
}

Status open_tablet_test(const BrowserOpener& open_in_browser) {
    if (auto checked = check_tablet_test_service(); !checked) return checked;
    auto opened = open_in_browser(std::string(config::tablet_test_demo_url));
    if (opened) return {};
    // The error is taken out whole so that its own text can follow the prefix.
    const Error failure = std::move(opened).take_error();
    return failure.with_text(std::string(tablet_test_browser_failure_prefix) + failure.text);
}

Status open_tablet_test() {
    return open_tablet_test([](const std::string& url) { return start_program_detached("xdg-open", {url}); });
}

}  // namespace qv
