/*
 * Carries out one exchange for an exchange id and a start group in a shared folder: publishes a
 * start list when the request brings one, reads the start list back, then lists and reads the
 * matching result files into one JSON reply. Fingerprints tie the steps together: a file whose
 * fingerprint the caller already holds is answered by name and fingerprint without its content.
 * Reads, the write and folder failures are recorded as traffic events where they happen. Sizes and
 * counts are checked along the way, so an oversized folder ends the run early.
 */
#include "megalink/exchange_run.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

#include "megalink/base64.hpp"
#include "megalink/exchange_files.hpp"
#include "megalink/folder_choice.hpp"

namespace qv::megalink {
namespace {

constexpr std::string_view write_start_stage = "Skriving av startliste";
constexpr std::string_view read_start_stage = "Lesing av startliste";
constexpr std::string_view read_result_stage = "Lesing av resultatfil";
constexpr std::string_view gone_text = "Resultatfila forsvant før den kunne leses.";
constexpr std::string_view not_plain_file_text = "Utvekslingsfila må være en vanlig fil på høyst 1 MB.";
constexpr std::string_view grew_text = "Utvekslingsfila har blitt for stor.";
constexpr std::string_view mismatch_text = "Startlista stemmer ikke med øvelses-ID og startlag.";

// Seconds between 1601-01-01 and 1970-01-01 UTC.
constexpr std::int64_t windows_epoch_offset = 11'644'473'600;
constexpr std::uint32_t attribute_read_only = 0x1, attribute_directory = 0x10, attribute_archive = 0x20,
                        attribute_reparse_point = 0x400;

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Counts 100-nanosecond steps since 1601. The Unix epoch itself gives 11644473600 * 10000000 =
// 116444736000000000, and 250 nanoseconds after it adds 2, since the division drops the rest.
std::int64_t windows_ticks(const struct timespec& at) {
    return (static_cast<std::int64_t>(at.tv_sec) + windows_epoch_offset) * 10'000'000 + at.tv_nsec / 100;
}

// With a stat that does not follow links, a symbolic link is refused here too, because its mode is
// not that of a regular file.
bool plain_file_within_limit(const struct stat& info) {
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= largest_exchange_file;
}

// Only the looked-up name is lowered, so the map's keys must already be in lower case; a key with
// capitals is never found. Letters outside ASCII are compared as they are.
bool fingerprint_matches(const std::map<std::string, std::string>& held, const std::string& name,
                         const std::string& fingerprint) {
    auto it = held.find(ascii_lower(name));
    return it != held.end() && it->second == fingerprint;
}

// What reading one exchange file gave.
struct FileRead {
    enum class Kind { content, gone, failed } kind = Kind::gone;
    std::string text;  // the base64 content, or the error text
    std::string fingerprint;
};

enum class FileKind { start_list, result_file };

// Reads one file in three guarded steps: a check by name, a check on the opened handle, and a
// bounded read. Every ending except a missing start list leaves one traffic event. A missing file
// is its own outcome and not a failure, since the other program may add or remove files at any
// time.
FileRead read_exchange_file(const RunContext& run, std::string_view name, FileKind kind) {
    const std::string_view stage = kind == FileKind::start_list ? read_start_stage : read_result_stage;
    const auto path = run.folder / std::string(name);
    const std::string label = path_text(std::filesystem::path(std::string(name)));
    auto failed = [&](const std::string& reason) {
        std::string text = "Kunne ikke lese " + label + ". " + reason;
        record_megalink_traffic(run, MegalinkDirection::read, label, stage, std::nullopt, text);
        return FileRead{FileRead::Kind::failed, std::move(text), {}};
    };
    auto gone = [&] {
        // A start list that is not there is an ordinary answer and leaves no event; a result file
        // had been listed just before, so its absence is worth recording.
        if (kind == FileKind::result_file)
            record_megalink_traffic(run, MegalinkDirection::read, label, stage, std::nullopt, std::string(gone_text));
        return FileRead{FileRead::Kind::gone, {}, {}};
    };

    struct stat listed {};
    if (lstat(path.c_str(), &listed) != 0) return errno == ENOENT ? gone() : failed(os_error_text(errno));
    if (!plain_file_within_limit(listed)) return failed(std::string(not_plain_file_text));

    // Opened without following a link and checked on the handle, so an entry swapped after the
    // check above reads nothing from elsewhere; non-blocking, so a swapped-in pipe cannot hold the run.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return gone();
        // O_NOFOLLOW gives ELOOP when the name has become a symbolic link, which gets the same
        // text as any other entry that is not a plain file.
        if (errno == ELOOP) return failed(std::string(not_plain_file_text));
        return failed(os_error_text(errno));
    }
    // Closes the descriptor on every return below, the failures included.
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* held) {
        close(*held);
        delete held;
    });
    struct stat opened {};
    if (fstat(fd, &opened) != 0) return failed(os_error_text(errno));
    if (!plain_file_within_limit(opened)) return failed(std::string(not_plain_file_text));

    // One byte more than the limit, so a file that grows after the size check shows itself:
    // exactly the limit is accepted, and a completely full buffer means too large. It also bounds
    // the memory used, however fast the file grows.
    std::string bytes(largest_exchange_file + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(os_error_text(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > largest_exchange_file) return failed(std::string(grew_text));
    bytes.resize(got);
    std::string encoded = base64_encode(bytes);
    record_megalink_traffic(run, MegalinkDirection::read, label, stage, encoded, std::nullopt);
    // The fingerprint was taken from the handle before the first byte was read. A rewrite during
    // the read therefore gives a different fingerprint at the next look, and the file is read
    // again.
    return FileRead{FileRead::Kind::content, std::move(encoded), file_fingerprint(opened)};
}

// A folder-level failure: reported as a read event of the folder, answered as the call's error.
Error folder_failure(const RunContext& run, std::string_view stage, std::string message) {
    record_megalink_traffic(run, MegalinkDirection::read, folder_entry_name, stage, std::nullopt, message);
    return error(std::move(message));
}

// The start list's checks: its first event's `Ecd` is the exchange id and its first relay's
// `Rel` the group, as an integer number.
bool start_list_fits(const Json& value, std::string_view exchange_id, std::uint32_t group) {
    if (!value.is_object()) return false;
    auto events = value.find("Event");
    if (events == value.end() || !events->is_array() || events->empty()) return false;
    const Json& event = events->front();
    if (!event.is_object()) return false;
    auto code = event.find("Ecd");
    if (code == event.end() || !code->is_string() || code->get_ref<const std::string&>() != exchange_id) return false;
    auto relays = event.find("Relay");
    if (relays == event.end() || !relays->is_array() || relays->empty()) return false;
    const Json& relay = relays->front();
    if (!relay.is_object()) return false;
    auto number = relay.find("Rel");
    if (number == relay.end() || !number->is_number_integer()) return false;
    // The parser keeps non-negative and negative integers as different types, so each is compared
    // in its own. A value written as 3.0 was already refused as not an integer.
    if (number->is_number_unsigned()) return number->get<std::uint64_t>() == group;
    return number->get<std::int64_t>() == static_cast<std::int64_t>(group);
}

// Publishes the start list: the message of a failure, or nothing.
std::optional<std::string> publish_start_list(const RunContext& run, const ExchangeRequest& request,
                                              const std::string& name) {
    const std::string& text = *request.content;
    // The steps sit in a lambda so that each outcome, success or refusal, comes out at the single
    // traffic record below.
    auto message = [&]() -> std::optional<std::string> {
        auto parsed = parse_json(text);
        if (!parsed) return "Startlista inneholder ugyldig JSON.";
        if (text.size() > largest_exchange_file || !start_list_fits(*parsed, request.exchange_id, request.group))
            return std::string(mismatch_text);
        auto temporary = write_temp_file(run.folder, text, FileAccess::shared);
        if (!temporary) return temporary.error();
        const auto target = run.folder / name;
        // An existing start list is never overwritten, even if it appears between the checks and
        // this move.
        if (const int failed = move_without_replacing(*temporary, target); failed != 0) {
            // The failed move left the temporary file behind, and it must not stay in a folder
            // that other programs read.
            unlink(temporary->c_str());
            struct stat existing {};
            // Whether the name is taken is asked of the folder, not read from the error code, to
            // choose between the two texts.
            if (stat(target.c_str(), &existing) == 0)
                return "En startliste med samme øvelses-ID og startlag finnes allerede i mappen.";
            return "Kunne ikke lagre startlista. " + os_error_text(failed);
        }
        return std::nullopt;
    }();
    // The text is recorded even when it was refused, together with the message that says why.
    record_megalink_traffic(run, MegalinkDirection::write, name, write_start_stage, text, message);
    if (message) return name + " – " + *message;
    return std::nullopt;
}

// One result file as the listing saw it. known_length is set only when the caller already holds
// this very content, and is then the length its base64 text would have; without it the file has to
// be read.
struct Candidate {
    std::string name;
    std::string fingerprint;
    std::int64_t last_write = 0;
    std::optional<std::uint64_t> known_length;
};

struct DirCloser {
    void operator()(DIR* listing) const { closedir(listing); }
};

}  // namespace

// The id becomes part of a file name, so the allowed characters keep out separators and dots, and
// the name stays inside the folder. Length is 1 to 32, and the first character must be a letter or
// digit: "A_1" passes, "_A1" does not.
bool valid_exchange_id(std::string_view exchange_id) {
    if (exchange_id.empty() || exchange_id.size() > 32) return false;
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (!alnum(exchange_id.front())) return false;
    return std::all_of(exchange_id.begin(), exchange_id.end(), [&](char c) { return alnum(c) || c == '_' || c == '-'; });
}

std::string start_list_name(std::string_view exchange_id, std::uint32_t group) {
    // Pads to at least two digits and never cuts: for id "AB1", group 3 gives "S-AB1---R03.txt"
    // and group 123 gives "S-AB1---R123.txt".
    std::string number = std::to_string(group);
    if (number.size() < 2) number.insert(0, 2 - number.size(), '0');
    return "S-" + std::string(exchange_id) + "---R" + number + ".txt";
}

// Compares the group as a number and ignores ASCII letter case. For id "AB1" and group 3,
// "R-AB1---R3.txt" and "r-ab1---r003#12.TXT" both match, while "R-AB1---R3x.txt" and
// "R-AB1---R30.txt" do not.
bool is_result_file_name(std::string_view listed, std::string_view exchange_id, std::uint32_t group) {
    const std::string name = ascii_lower(listed);
    const std::string prefix = "r-" + ascii_lower(exchange_id) + "---r";
    const std::string_view suffix = ".txt";
    // The length is checked first, so prefix and suffix cannot overlap and the subtraction that
    // cuts out the middle part cannot go below zero.
    if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string_view rest(name);
    rest = rest.substr(prefix.size(), rest.size() - prefix.size() - suffix.size());
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    // Without a '#' the position is npos, and substr then takes the whole rest as the group
    // number.
    const std::size_t hash = rest.find('#');
    const std::string_view digits = rest.substr(0, hash);
    if (digits.empty()) return false;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit: the value before a step is at most 4294967295, so ten times
        // that plus 9 fits in 64 bits however many digits the name has.
        if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    if (value != group) return false;
    if (hash == std::string_view::npos) return true;
    const std::string_view lane = rest.substr(hash + 1);
    // An empty lane passes as well, since all_of is true for no characters: "R-AB1---R3#.txt" is
    // accepted.
    return std::all_of(lane.begin(), lane.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Joins modified time, change time, size and attribute number with colons. A plain file with some
// write permission gets attribute 32, one that nobody may write 33, and a symbolic link 1024.
// Fingerprints are compared as whole strings, so changing the order or a unit here makes every
// fingerprint a caller holds miss, and all files are read again.
std::string file_fingerprint(const struct stat& info) {
    std::uint32_t attributes = 0;
    if (S_ISLNK(info.st_mode)) attributes |= attribute_reparse_point;
    if (S_ISDIR(info.st_mode)) attributes |= attribute_directory;
    else if (!S_ISLNK(info.st_mode)) attributes |= attribute_archive;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= attribute_read_only;
    // The change time stands for the creation time: it moves on every rewrite and cannot be set back.
    return std::to_string(windows_ticks(info.st_mtim)) + ":" + std::to_string(windows_ticks(info.st_ctim)) + ":" +
           std::to_string(static_cast<std::uint64_t>(info.st_size)) + ":" + std::to_string(attributes);
}

// The order matters: the start list is published before it is read, so the reply to a publishing
// call already carries it, and the listing comes last. The first failure ends the call, apart from
// result-file failures when the request names paused files.
Result<Json> run_megalink_exchange(const RunContext& run, const ExchangeRequest& request) {
    if (!valid_exchange_id(request.exchange_id) || request.group < 1 || request.group > 9999)
        return error(ErrorKind::invalid, std::string(invalid_exchange_text));
    const std::string start_name = start_list_name(request.exchange_id, request.group);
    if (request.content) {
        if (auto failed = publish_start_list(run, request, start_name)) return error(std::move(*failed));
    }

    Json reply = Json::object();
    reply["start"] = nullptr;
    reply["startFingerprint"] = nullptr;
    struct stat start_info {};
    const auto start_path = run.folder / start_name;
    // Three answers are told apart: a null start with a fingerprint means the caller's copy is
    // current, both set means new content, and both null means no start list exists. A failed
    // lstat goes to the full read, which sorts out missing from unreadable.
    if (lstat(start_path.c_str(), &start_info) == 0 && plain_file_within_limit(start_info) &&
        fingerprint_matches(request.known_files, start_name, file_fingerprint(start_info))) {
        reply["startFingerprint"] = file_fingerprint(start_info);
    } else {
        auto read = read_exchange_file(run, start_name, FileKind::start_list);
        if (read.kind == FileRead::Kind::failed) return error(std::move(read.text));
        if (read.kind == FileRead::Kind::content) {
            reply["start"] = std::move(read.text);
            reply["startFingerprint"] = std::move(read.fingerprint);
        }
    }

    std::unique_ptr<DIR, DirCloser> listing(opendir(run.folder.c_str()));
    if (!listing)
        return folder_failure(run, "Åpning av mappe", "Kunne ikke åpne utvekslingsmappen. " + os_error_text(errno));
    const int folder_fd = dirfd(listing.get());
    std::vector<Candidate> candidates;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // has to be cleared before each call.
        errno = 0;
        const dirent* entry = readdir(listing.get());
        if (!entry) {
            if (errno != 0)
                return folder_failure(run, "Lesing av filliste",
                                      "Kunne ikke liste filene i utvekslingsmappen. " + os_error_text(errno));
            break;
        }
        // Copied, because the entry's memory may be reused by the next readdir.
        const std::string name = entry->d_name;
        if (!is_result_file_name(name, request.exchange_id, request.group)) continue;
        struct stat info {};
        // Looked up relative to the open listing, so the entry comes from the listed folder even
        // if its path is renamed meanwhile. Links are described, not followed.
        if (fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone since the listing: as if not listed
            return folder_failure(run, "Lesing av filliste",
                                  "Kunne ikke liste filene i utvekslingsmappen. " + os_error_text(errno));
        }
        Candidate candidate{name, file_fingerprint(info), windows_ticks(info.st_mtim), std::nullopt};
        // An entry that is not a plain file, or is too large, gets no known length even when its
        // fingerprint is held, so it goes through the read and is reported there. A known file of
        // 10 bytes counts as 4 * (12 / 3) = 16 characters.
        if (plain_file_within_limit(info) && fingerprint_matches(request.known_files, name, candidate.fingerprint))
            candidate.known_length = base64_length(static_cast<std::uint64_t>(info.st_size));
        // A paused file is skipped only while its fingerprint is unchanged; once rewritten it is
        // tried again. Skipped files do not count towards the limit below.
        if (request.paused_files && fingerprint_matches(*request.paused_files, name, candidate.fingerprint)) continue;
        candidates.push_back(std::move(candidate));
        // Checked inside the loop, so a crowded folder stops the listing at the first file over
        // the limit. Exactly the limit is allowed.
        if (candidates.size() > most_result_files)
            return folder_failure(run, "Kontroll av antall filer", "For mange resultatfiler for dette startlaget.");
    }
    // The listing is closed before the files are read, so its descriptor is not held through the
    // reads.
    listing.reset();

    // The folder gives its entries in no set order. Oldest first, with name and fingerprint as
    // tie-breakers, makes the reply the same for the same files.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.last_write != b.last_write) return a.last_write < b.last_write;
        if (a.name != b.name) return a.name < b.name;
        if (a.fingerprint != b.fingerprint) return a.fingerprint < b.fingerprint;
        return a.known_length < b.known_length;  // none before any length
    });

    Json results = Json::array();
    Json result_errors = Json::array();
    std::uint64_t total = 0;
    for (const auto& candidate : candidates) {
        if (candidate.known_length) {
            results.push_back({{"name", candidate.name}, {"content", nullptr}, {"fingerprint", candidate.fingerprint}});
            // Files the caller already holds count as well, so whether the limit is reached does
            // not depend on what was fetched earlier.
            total += *candidate.known_length;
        } else {
            auto read = read_exchange_file(run, candidate.name, FileKind::result_file);
            switch (read.kind) {
            case FileRead::Kind::content:
                total += read.text.size();
                // The fingerprint is the one from the listing, not from the read. If the file
                // changed in between, it will not match at the next exchange, and the file is
                // fetched again.
                results.push_back({{"name", candidate.name}, {"content", std::move(read.text)},
                                   {"fingerprint", candidate.fingerprint}});
                break;
            case FileRead::Kind::gone:
                // A request with a paused-files map, even an empty one, gets problems listed per
                // file. Without the map, a vanished file is simply left out of the reply.
                if (request.paused_files)
                    result_errors.push_back({{"name", candidate.name}, {"message", std::string(gone_text)}});
                break;
            case FileRead::Kind::failed:
                // Without the paused-files map one unreadable result file fails the whole call;
                // with it the other files are still delivered.
                if (!request.paused_files) return error(std::move(read.text));
                result_errors.push_back({{"name", candidate.name}, {"message", std::move(read.text)}});
                break;
            }
        }
        // Tested after each file, so the reading stops as soon as the sum passes the limit, and
        // the whole reply is dropped rather than shortened.
        if (total > most_result_base64)
            return folder_failure(run, "Kontroll av samlet filstørrelse",
                                  "Resultatfilene for dette startlaget er for store.");
    }
    reply["results"] = std::move(results);
    reply["resultErrors"] = std::move(result_errors);
    return reply;
}

}  // namespace qv::megalink
