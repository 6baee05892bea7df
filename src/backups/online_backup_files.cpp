/*
 * Makes, encodes, checks and stores backup files. Creating a backup enters the local writer,
 * copies the database, writes the page's state into that copy and answers with its bytes as
 * base64. Storing a downloaded one runs the other way: the text is measured, decoded and compared
 * with its checksum, and only then is the user asked for a place to put it. Handing over a saved
 * backup touches no file; it encodes the bytes held in a shared state, under that state's lock.
 */
#include "backups/online_backup_files.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>

#include "app_api/app_handle.hpp"
#include "app_api/dialogs.hpp"
#include "backups/automatic_backup.hpp"
#include "backups/backup_transfer.hpp"
#include "backups/live_database_check.hpp"
#include "common/utf8.hpp"
#include "local_store/local_records.hpp"
#include "local_store/save_state.hpp"
#include "sqlite/sqlite.hpp"
#include "local_store/writer_gate.hpp"
#include "platform/private_files.hpp"
#include "runtime/steps.hpp"

namespace qv {
namespace {

constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for a character outside the alphabet, '=' included, so the decoder has to recognize
// padding before it calls this.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Changes A to Z only and ignores the locale, so the bytes of a longer UTF-8 sequence pass through
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

Result<std::uint64_t> nanoseconds_since_1970() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A negative count would become a huge number in the unsigned cast below.
    if (nanos < 0) return error("Klokken står før 1970.");
    return static_cast<std::uint64_t>(nanos);
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream need not set errno when opening fails, so EIO stands in for zero.
    if (!in) return error(os_message(errno ? errno : EIO));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return error(os_message(EIO));
    return bytes;
}

std::string lower_ascii(std::string text) {
    for (char& c : text) c = ascii_lower(c);
    return text;
}

}  // namespace

// Writes two digits per byte, high half first, so 0xAF becomes "af" and a SHA-256 digest has 64
// characters. The result is empty when hashing fails.
std::string hex_lower_digest(const std::vector<std::uint8_t>& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string base64_of(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 5 bytes give 4 * (7 / 3) = 8.
    out.reserve(4 * ((bytes.size() + 2) / 3));
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += base64_alphabet[(n >> shift) & 63];
    }
    if (const std::size_t left = bytes.size() - i; left > 0) {
        // Missing bytes count as zero bits. The single byte 0x4D gives 0x4D0000, whose first two
        // sextets are 19 and 16, so the text is "TQ==".
        const std::uint32_t n = bytes[i] << 16 | (left == 2 ? bytes[i + 1] << 8 : 0);
        out += base64_alphabet[(n >> 18) & 63];
        out += base64_alphabet[(n >> 12) & 63];
        out += left == 2 ? base64_alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Result<std::vector<std::uint8_t>> strict_base64_decode(std::string_view text) {
    const auto unreadable = [] { return error("Nettbackupen kunne ikke leses."); };
    if (text.size() % 4 != 0) return unreadable();
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the third or fourth place of the last group. In "TQ==TQ=="
            // the first '=' is not in the last group, reaches base64_value and is refused.
            if (c == '=' && last && k >= 2) {
                ++padding;
                v[k] = 0;
                continue;
            }
            if (padding > 0) return unreadable();  // a character after padding
            v[k] = base64_value(c);
            if (v[k] < 0) return unreadable();
        }
        const std::uint32_t n = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
        // Bits that the padding drops must be zero (canonical form).
        if (padding == 2 && (v[1] & 15) != 0) return unreadable();
        // One '=' keeps 16 of the 18 bits, so the lowest two of the third character must be zero:
        // "TWE=" passes (E is 4), "TWF=" is refused (F is 5).
        if (padding == 1 && (v[2] & 3) != 0) return unreadable();
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

Result<std::vector<std::uint8_t>> verify_cloud_backup(std::string_view data_base64, std::string_view sha256) {
    // The length is tested before decoding, so an oversized text never costs a decoded copy.
    if (data_base64.size() > downloaded_backup_max_characters) return error("Nettbackupen er større enn tillatt.");
    auto bytes = strict_base64_decode(data_base64);
    if (!bytes) return bytes;
    static constexpr unsigned char header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};
    // The text limit alone would let through 12,582,912 / 4 * 3 = 9,437,184 bytes, more than the
    // 8,388,608 allowed, so the decoded size is tested too. The minimum has to come before the
    // header comparison, which reads 16 bytes without looking at the size.
    if (bytes->size() < downloaded_backup_min_bytes || bytes->size() > online_backup_limit_bytes ||
        !std::equal(std::begin(header), std::end(header), bytes->begin()))
        return error("Filen er ikke en gyldig nettbackup på inntil 8 MB.");
    // The computed digest is already lowercase, so only the given one is converted; both letter
    // cases are accepted.
    if (lower_ascii(std::string(sha256)) != hex_lower_digest(*bytes))
        return error("Kontrollsummen stemmer ikke. Filen er ikke lagret.");
    return bytes;
}

// Keeps what follows the last slash or backslash, replaces characters that file names may not
// hold, trims dots and spaces, and makes sure of the ending: "C:\tmp\a?b" becomes "a_b.db". The
// character limit applies before ".db" is added, so a result can have 183 characters.
std::string safe_backup_file_name(std::string_view proposed) {
    if (const auto slash = proposed.find_last_of("/\\"); slash != std::string_view::npos)
        proposed = proposed.substr(slash + 1);
    // By characters (code points): each sequence that is not UTF-8 counts as one character.
    std::string name;
    std::size_t characters = 0;
    const char* p = proposed.data();
    const char* const end = p + proposed.size();
    while (p != end && characters < backup_name_max_characters) {
        std::size_t length = utf8_sequence_length(p, end);
        if (length == 0) {
            // These bytes are U+FFFD. Just one input byte is skipped, so a valid sequence right
            // after a bad byte is still read.
            name += "\xEF\xBF\xBD";
            ++p;
            ++characters;
            continue;
        }
        const auto lead = static_cast<unsigned char>(*p);
        std::uint32_t code = lead;
        // Control characters have one or two bytes in UTF-8: C2 85 gives 2 << 6 | 5 = 0x85. For
        // longer sequences code stays the lead byte, 0xE0 or above, which lies outside both
        // control ranges.
        if (length == 2) code = (lead & 0x1F) << 6 | (static_cast<unsigned char>(p[1]) & 0x3F);
        const bool control = code <= 0x1F || (code >= 0x7F && code <= 0x9F);
        const bool reserved = length == 1 && std::string_view("<>:\"|?*").find(*p) != std::string_view::npos;
        if (control || reserved) name += '_';
        else name.append(p, length);
        p += length;
        ++characters;
    }
    const auto first = name.find_first_not_of(". ");
    // Nothing but dots and spaces, or nothing at all, gets a name made from the time.
    if (first == std::string::npos) return "Quorvalinde backup " + backup_time_text() + ".db";
    // Trimming comes before the ending is tested, so ".db" turns into "db" and then "db.db", not a
    // hidden file without a name.
    name = name.substr(first, name.find_last_not_of(". ") - first + 1);
    if (lower_ascii(name).ends_with(".db")) return name;
    return name + ".db";
}

// Refuses the target before anything is created, then writes a temporary file and renames it. Up
// to the rename an existing target is untouched, and a failure on the way removes the temporary
// file.
Status write_downloaded_backup(const std::filesystem::path& target, const std::filesystem::path& database_path,
                               const std::vector<std::uint8_t>& bytes) {
    if (lower_ascii(target.extension().string()) != ".db") return error("Lagre sikkerhetskopien som en .db-fil.");
    auto final_database = final_database_path(database_path);
    if (!final_database) return std::move(final_database).take_error();
    // Compared with the path as given and with the resolved one, because a link to the database
    // has both names.
    if (is_same_path_as_written(target, database_path) || names_live_database(target, *final_database))
        return error("Du kan ikke laste ned over den aktive databasen. Velg en annen fil eller mappe.");
    const auto folder = target.parent_path();
    if (folder.empty()) return error("Velg en gyldig lagringsmappe.");

    const std::string failed = "Kunne ikke lagre sikkerhetskopien: ";
    auto nanos = nanoseconds_since_1970();
    if (!nanos) return error(failed + nanos.error());
    // It lies in the target's folder because rename cannot cross file systems; process id and time
    // keep the names of separate saves apart.
    const auto temporary =
        folder / (".quorvalinde-download-" + std::to_string(getpid()) + "-" + std::to_string(*nanos) + ".tmp");
    // O_EXCL makes this create a new file or fail, so an existing file or link of that name is not
    // written to.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return error(failed + os_message(errno));
    int failure = 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked for, so the loop goes on from done; a call
        // interrupted by a signal is repeated.
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // Flushed before the rename, so the final name is not given to data the disk has yet to
    // receive.
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    // Runs after a failure as well, to release the descriptor, but does not replace the earlier
    // error.
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
    if (failure != 0) {
        unlink(temporary.c_str());
        return error(failed + os_message(failure));
    }
    return {};
}

std::string too_large_for_online_text(const std::filesystem::path& path) {
    return "Sikkerhetskopien er større enn nettgrensen på 8 MB. En komplett lokal kopi er lagret: " + path.string();
}

Outcome create_cloud_backup(Invocation& call) {
    // writer lives until the function returns, so its entry spans the copying, the state write and
    // the reading.
    auto writer = enter_local_writer(call.reset_gate());
    if (!writer) return std::move(writer).take_error();
    const auto& database = call.database_path();
    const auto data_folder = database.parent_path();
    if (data_folder.empty()) return error("Kunne ikke finne programmets datamappe.");
    const auto folder = data_folder / "cloud-backups";
    if (auto made = make_private_folder(folder); !made) return std::move(made).take_error();
    auto nanos = nanoseconds_since_1970();
    if (!nanos) return std::move(nanos).take_error();
    // The nanoseconds separate two backups with the same time text; VACUUM INTO fails when its
    // target already exists with content.
    const std::string filename = "Quorvalinde nettbackup " + backup_time_text() + "-" + std::to_string(*nanos) + ".db";
    const auto copy = folder / filename;
    {
        // The enclosing block ends the statement and the connection before the copy is opened for
        // the state write.
        auto connection = sqlite::Connection::open(database);
        if (!connection) return std::move(connection).take_error();
        auto vacuum = connection->prepare("VACUUM INTO ?1");
        if (!vacuum) return error("Kunne ikke opprette nettbackup: " + vacuum.error());
        // Bound as a parameter, so a quote in the path needs no escaping.
        auto written = vacuum->bind_text(1, copy.string());
        if (written) written = vacuum->run();
        if (!written) return error("Kunne ikke opprette nettbackup: " + written.error());
    }
    (void)tighten(copy);
    // The page's state goes into the copy, not into the live database. If that fails the copy is
    // deleted, since it would hold the older stored state.
    if (auto stored = write_local_app_state(copy, call.record<LocalAppState>("state")); !stored) {
        unlink(copy.c_str());
        return error("Kunne ikke lagre innholdet i nettbackupen: " + stored.error());
    }
    auto bytes = read_whole_file(copy);
    if (!bytes) return error("Kunne ikke lese nettbackupen: " + bytes.error());
    if (!fits_online_backup(bytes->size())) return error(too_large_for_online_text(copy));
    Json reply = Json::object();
    reply["path"] = copy.string();
    reply["filename"] = filename;
    reply["dataBase64"] = base64_of(*bytes);
    reply["sizeBytes"] = bytes->size();
    return reply;
}

Outcome read_saved_backup_for_upload(Invocation& call) {
    // The lock is held until the text is built, so the bytes cannot be exchanged while they are
    // encoded.
    auto saved = call.saved_backup().lock();
    if (saved.poisoned()) return error("Kunne ikke lese sikkerhetskopien.");
    if (!saved->has_value()) return error("Lagre en sikkerhetskopi først. Nettbackup støtter filer på inntil 8 MB.");
    return Json(base64_of(**saved));
}

Outcome save_downloaded_backup(Invocation& call) {
    const auto database = call.database_path();
    const std::string filename = call.text("filename");
    const std::string data = call.text("dataBase64");
    const std::string sha256 = call.text("sha256");
    return blocking(call.app, [&]() -> Outcome {
        // Verified before the dialog opens, so the user is not asked to place a file that would be
        // refused.
        auto bytes = verify_cloud_backup(data, sha256);
        if (!bytes) return std::move(bytes).take_error();
        SaveFileRequest request;
        request.title = "Lagre sikkerhetskopi for gjenoppretting";
        request.filters = {FileFilter{backup_filter_name, {"db"}}};
        request.proposed_name = safe_backup_file_name(filename);
        request.owner = call.window;
        const auto chosen = call.app.dialogs().save_file(request);
        // Closing the dialog without a choice answers null, which the page can tell from an error.
        if (!chosen) return Json(nullptr);
        if (chosen->empty() || !chosen->has_filename()) return error("Den valgte plasseringen er ikke en filsti.");
        if (auto written = write_downloaded_backup(*chosen, database, *bytes); !written) return std::move(written).take_error();
        return Json(chosen->string());
    });
}

}  // namespace qv
