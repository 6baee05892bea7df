/*
 * Fetches an installer with libcurl and records it as pending once it is complete and verified.
 * libcurl drives the work through two callbacks that share one Transfer: on_header judges the
 * answer and opens the writer, then on_body feeds that writer. A callback that refuses stores its
 * reason in the Transfer and returns a short count, which makes libcurl abort. After the transfer
 * the stored reason is looked at first, then libcurl's own result, and last the writer's finish
 * decides whether the file is kept.
 */
#include "app_updates/update_download.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>

#include "config/web_service.hpp"
#include "platform/private_files.hpp"

namespace qv {
namespace {

struct CurlHandle {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderList {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Global initialisation must happen once before handles are used, and downloads may start on
// different threads; call_once makes later callers wait for the first.
void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header names are case-insensitive, so "Content-Length" and "content-length" both match; the
// length test first keeps the indexing in range.
bool is_content_length(std::string_view name) {
    constexpr std::string_view wanted = "content-length";
    if (name.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != wanted[i]) return false;
    }
    return true;
}

// One download in flight: what the callbacks learn of the answer and the file being written.
struct Transfer {
    CURL* curl = nullptr;
    const UpdateOffer* offer = nullptr;
    std::filesystem::path target;
    const ProgressSink* progress = nullptr;
    std::optional<std::string> content_length;  // of the answer being read
    bool answered = false;                      // the final answer's headers have ended
    // Takes precedence over libcurl's result, which would merely report a write error after a
    // callback refused.
    std::optional<Error> failure;               // why a callback stopped the transfer
    std::unique_ptr<UpdateFileWriter> writer;

    // The headers of the answer have ended: its status and size are checked and the file
    // is opened before any of the body is taken.
    bool accept_answer() {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // The length is cleared so that it cannot be compared with the offer in place of the final
        // answer's.
        if (status >= 100 && status < 200) {  // an interim answer; the real one follows
            content_length.reset();
            return true;
        }
        answered = true;
        if (status >= 400) return stop(error(ErrorKind::other, std::string(update_request_failed_text)));
        // Redirects are not followed, so a 302 arrives here as the final answer and is refused.
        if (status < 200 || status > 299) return stop(error(ErrorKind::invalid, std::string(update_not_installer_text)));
        if (content_length) {
            std::uint64_t announced = 0;
            const char* begin = content_length->data();
            const char* end = begin + content_length->size();
            const auto [next, failed] = std::from_chars(begin, end, announced);
            // A length that is not a plain number, such as "12abc", is passed over here; the
            // writer's own byte count still applies. With 5001 bytes offered, "5000" parses fully,
            // differs and stops the transfer before a file is created.
            if (failed == std::errc() && next == end && !content_length->empty() && announced != offer->size_bytes)
                return stop(error(ErrorKind::invalid, std::string(update_size_changed_text)));
        }
        auto opened = UpdateFileWriter::open(target, offer->size_bytes, offer->sha256, *progress);
        if (!opened) return stop(std::move(opened).take_error());
        writer = std::move(opened).value();
        return true;
    }

    // Returns false so that a caller can record the reason and refuse in one statement.
    bool stop(Error why) {
        failure = std::move(why);
        return false;
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A status line begins a new answer, so a length from the previous one no longer counts.
    if (line.starts_with("HTTP/")) {
        transfer.content_length.reset();
        return length;
    }
    // The empty line ends the headers. Returning 0 for this non-empty piece tells libcurl to
    // abort.
    if (line.empty()) return transfer.accept_answer() ? length : 0;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !is_content_length(line.substr(0, colon))) return length;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    transfer.content_length = std::string(value);
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Body bytes without an accepted answer have nowhere to go; a reason already stored is kept.
    if (!transfer.writer) {
        if (!transfer.failure) transfer.failure = error(std::string(update_not_installer_text));
        return 0;
    }
    if (auto written = transfer.writer->write(std::string_view(data, length)); !written) {
        transfer.failure = std::move(written).take_error();
        return 0;
    }
    return length;
}

// Empties the pending slot under its lock, or fails if the lock is poisoned.
Status forget_pending(PendingAppUpdate& pending) {
    auto held = pending.lock();
    if (held.poisoned()) return error(std::string(pending_update_poisoned_text));
    held->reset();
    return {};
}

}  // namespace

UpdateService product_update_service() { return UpdateService{std::string(config::web_service_host)}; }

Result<std::filesystem::path> prepare_updates_folder(const std::filesystem::path& local_state_folder) {
    const auto folder = local_state_folder / "updates";
    if (auto made = make_private_folder(folder); !made) {
        const Error failure = std::move(made).take_error();
        return failure.with_text("Kunne ikke opprette oppdateringsmappen: " + failure.text);
    }
    return folder;
}

Result<std::filesystem::path> download_app_update(PendingAppUpdate& pending, const UpdateOffer& offer,
                                                  const UpdateService& service,
                                                  const std::function<Result<std::filesystem::path>()>& updates_folder,
                                                  const ProgressSink& progress) {
    // Done before anything that can fail, so an unsuccessful download never leaves the previous
    // installer ready to install.
    if (auto forgotten = forget_pending(pending); !forgotten) return std::move(forgotten).take_error();
    auto folder = updates_folder();
    if (!folder) return std::move(folder).take_error();

    initialise_curl_once();
    std::unique_ptr<CURL, CurlHandle> handle(curl_easy_init());
    if (!handle) return error(std::string(update_request_failed_text));
    // Lives until this function returns, which covers the callbacks. If its writer has not
    // finished by then, the writer's destructor deletes the temporary file.
    Transfer transfer;
    transfer.curl = handle.get();
    transfer.offer = &offer;
    transfer.target = *folder / offer.file_name;
    transfer.progress = &progress;

    // The offered size and digest describe the file's own bytes, so the server is asked not to
    // compress them. libcurl keeps a pointer to this list, which must last through the transfer.
    std::unique_ptr<curl_slist, HeaderList> headers(curl_slist_append(nullptr, "Accept-Encoding: identity"));
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, offer.download_url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, service.whole_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, service.connect_timeout_ms);
    // Keeps libcurl from using signals for time-outs, which matters when the transfer runs on a
    // worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(update_piece_bytes));
    if (service.trusted_ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, service.trusted_ca_file->c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Starts empty, so a zero first byte later means libcurl wrote no detail and the general text
    // for the code is used.
    char reason[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);

    const CURLcode done = curl_easy_perform(curl);
    if (transfer.failure) return *transfer.failure;
    if (done != CURLE_OK) {
        // Before the answer came: no connection, a time-out, an error status. Once the body
        // was being read: an interrupted download.
        if (!transfer.writer) return error(std::string(update_request_failed_text));
        return UpdateFileWriter::interrupted(reason[0] ? reason : curl_easy_strerror(done));
    }
    if (!transfer.writer) return error(std::string(update_not_installer_text));
    // The transfer ending well is not enough: size, first bytes and digest are settled here, and
    // the target name appears with this step.
    if (auto finished = transfer.writer->finish(); !finished) return std::move(finished).take_error();

    std::error_code failure;
    // Needs an existing file, so it comes after finish. The pending entry keeps this resolved
    // path, while the caller receives the path as it was built.
    const auto resolved = std::filesystem::canonical(transfer.target, failure);
    if (failure) return system_error(failure.value(), os_message(failure.value()));
    {
        auto held = pending.lock();
        if (held.poisoned()) return error(std::string(pending_update_poisoned_text));
        *held = PendingInstaller{resolved, offer.size_bytes, offer.sha256};
    }
    // The writer stops at 99, so 100 is sent from here, after the pending entry is set and its
    // lock released.
    if (progress) progress({offer.size_bytes, offer.size_bytes, 100});
    return transfer.target;
}

}  // namespace qv
