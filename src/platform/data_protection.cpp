/*
 * Encrypts and decrypts byte strings with AES-256-GCM under a key bound to one user and one
 * machine. protect goes through key_for, which opens the key folder, reads or makes the master key
 * and derives the working key, and then through seal. unprotect checks the blob's shape, takes the
 * same path without creating anything, and ends in open_sealed. Failures carry Windows-style codes
 * in their text and the prefix of the public call that failed. A DataProtector that found no
 * settings folder or machine id keeps that error in unusable_ and answers it on each call.
 */
#include "platform/data_protection.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "common/digest.hpp"
#include "config/app_config.hpp"
#include "platform/private_files.hpp"

namespace qv {
namespace {

// A blob is magic (4 bytes), version (1), key id (8), nonce (12), ciphertext as long as the
// plaintext, and tag (16). Ten plain bytes therefore give 25 + 10 + 16 = 51 bytes. Stored blobs
// depend on these sizes and on their order.
constexpr std::string_view blob_magic = "QVDP";
constexpr unsigned char blob_version = 1;
constexpr std::size_t key_id_size = 8;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
constexpr std::size_t header_size = blob_magic.size() + 1 + key_id_size + nonce_size;  // 25, authenticated
constexpr std::size_t master_key_size = 32;

// The status codes Windows answers for the same failures.
constexpr std::uint32_t code_access_denied = 0x80070005;
constexpr std::uint32_t code_invalid_data = 0x8007000D;
constexpr std::uint32_t code_key_not_valid = 0x8009000B;
constexpr std::uint32_t code_internal_error = 0x80090020;
constexpr std::uint32_t code_unspecified_failure = 0x80004005;

// The permission bits of group and others. A key file with mode 0600 passes; 0640 leaves 040 and
// is refused.
constexpr mode_t others_access = 077;

// Secret bytes wiped when they go.
class SecretBytes {
public:
    explicit SecretBytes(std::size_t size) : bytes_(size, '\0') {}
    ~SecretBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    // The 32-byte keys used here are longer than the usual small-string buffer, so the move hands
    // over the heap block and leaves no second copy of the key behind.
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes_.data()); }
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes_.data()); }
    std::size_t size() const { return bytes_.size(); }
    std::string_view view() const { return bytes_; }

private:
    std::string bytes_;
};

// Owns one descriptor, with -1 for none. A move leaves -1 in the source, so the number is closed
// once.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// These deleters let the early returns below free the OpenSSL objects through unique_ptr.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextFree {
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

Error failure(std::string_view message, std::uint32_t code, ErrorKind kind) {
    return Error{windows_error_text(message, code), kind};
}
// Keeps the raw errno as the error's code as well, next to the Windows-style text.
Error errno_failure(int value) {
    return Error{windows_error_text_of_errno(value), error_kind_of_errno(value), ErrorCode{CodeSource::system, value}};
}
Error key_not_valid() {
    return failure("Nøkkelen er ikke gyldig for denne brukeren.", code_key_not_valid, ErrorKind::denied);
}
Error invalid_data() { return failure("Dataene er ugyldige.", code_invalid_data, ErrorKind::corrupt); }
Error crypto_failure() {
    return failure("Krypteringen i systemet feilet.", code_internal_error, ErrorKind::other);
}

Error prefixed(std::string_view prefix, const Error& cause) { return cause.with_text(std::string(prefix) + cause.text); }

Status read_exactly(int fd, unsigned char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, into + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno_failure(errno);
        // master_key has already compared the file's size, so an early end here means that the
        // file shrank since then.
        if (got == 0) return failure("Nøkkelfilen for beskyttede data er skadet.", code_invalid_data, ErrorKind::corrupt);
        done += static_cast<std::size_t>(got);
    }
    return {};
}

Status write_all(int fd, const unsigned char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno_failure(errno);
        done += static_cast<std::size_t>(put);
    }
    return {};
}

// The key folder, opened without following a link at its last step and checked on the handle:
// a folder of another user, or one that group or others may change, is refused.
Result<FileDescriptor> open_key_folder(const std::filesystem::path& folder, bool create) {
    FileDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Wrapping the result of open makes no system call when it failed, so errno is still the one
    // open set.
    if (!dir && errno == ENOENT && create) {
        if (auto made = make_private_folder(folder); !made)
            return failure(made.error(), code_unspecified_failure, ErrorKind::other);
        dir = FileDescriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!dir) {
        // Without a folder no key was ever stored here, so a blob cannot be opened. That is
        // reported as a key that does not fit, not as a missing file.
        if (errno == ENOENT && !create) return key_not_valid();
        return errno_failure(errno);
    }
    struct stat info {};
    if (fstat(dir.get(), &info) != 0) return errno_failure(errno);
    if (info.st_uid != geteuid())
        return failure("Nøkkelmappen for beskyttede data tilhører en annen bruker.", code_access_denied, ErrorKind::denied);
    // Only write access is refused, since it would let somebody swap the key file: 0755 passes,
    // 0775 does not. Reading the key is barred by the mode check on the file itself.
    if ((info.st_mode & 022) != 0)
        return failure("Nøkkelmappen for beskyttede data kan endres av andre brukere.", code_access_denied,
                       ErrorKind::denied);
    return dir;
}

// Writes a new master key under a temporary name and links it to the final name, which
// never replaces a key that another process made meanwhile.
Status create_master_key(int dir) {
    SecretBytes key(master_key_size);
    if (RAND_priv_bytes(key.data(), static_cast<int>(key.size())) != 1) return crypto_failure();
    unsigned char suffix[8];
    if (RAND_bytes(suffix, sizeof suffix) != 1) return crypto_failure();
    // The random suffix keeps two processes that create a key at the same moment from meeting on
    // one temporary name.
    const std::string temporary =
        "." + std::string(master_key_file_name) + "." + hex_lower({reinterpret_cast<char*>(suffix), sizeof suffix});
    FileDescriptor file(
        openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, private_file_mode));
    if (!file) return errno_failure(errno);
    // The mode given to openat is reduced by the umask; fchmod sets it exactly. From here on
    // errors are collected in written, so that the temporary name is removed on each path.
    Status written = fchmod(file.get(), private_file_mode) == 0 ? write_all(file.get(), key.data(), key.size())
                                                                : Status(errno_failure(errno));
    // Flushed before the link, so that the final name does not appear on a key whose bytes are not
    // yet on disk.
    if (written && fsync(file.get()) != 0) written = errno_failure(errno);
    // EEXIST counts as success: the other process's key stays, this one is discarded, and
    // master_key then reads whichever key has the final name.
    if (written && linkat(dir, temporary.c_str(), dir, std::string(master_key_file_name).c_str(), 0) != 0 &&
        errno != EEXIST)
        written = errno_failure(errno);
    unlinkat(dir, temporary.c_str(), 0);
    // The new name is an entry of the folder, so the folder is flushed too.
    if (written) fsync(dir);
    return written;
}

// The master key: read from its file, checked on the opened handle, or made first when asked.
Result<SecretBytes> master_key(const std::filesystem::path& folder, bool create) {
    auto dir = open_key_folder(folder, create);
    if (!dir) return std::move(dir).take_error();
    const std::string name(master_key_file_name);
    // O_NONBLOCK keeps the open from hanging on a pipe; the S_ISREG check below then refuses it.
    FileDescriptor file(openat(dir->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file && errno == ENOENT) {
        if (!create) return key_not_valid();
        if (auto made = create_master_key(dir->get()); !made) return std::move(made).take_error();
        // Read back through the name and not taken from create_master_key, because another process
        // may have linked its key first. Using the own one would then seal blobs that nobody can
        // open later.
        file = FileDescriptor(openat(dir->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    }
    if (!file) return errno_failure(errno);
    struct stat info {};
    if (fstat(file.get(), &info) != 0) return errno_failure(errno);
    if (info.st_uid != geteuid())
        return failure("Nøkkelfilen for beskyttede data tilhører en annen bruker.", code_access_denied, ErrorKind::denied);
    if ((info.st_mode & others_access) != 0)
        return failure("Nøkkelfilen for beskyttede data kan leses av andre brukere.", code_access_denied,
                       ErrorKind::denied);
    if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(master_key_size))
        return failure("Nøkkelfilen for beskyttede data er skadet.", code_invalid_data, ErrorKind::corrupt);
    SecretBytes key(master_key_size);
    if (auto read_key = read_exactly(file.get(), key.data(), key.size()); !read_key) return std::move(read_key).take_error();
    return key;
}

// The working key: HKDF-SHA256 of the master key, salted with the machine id, for this user.
Result<SecretBytes> working_key(const SecretBytes& master, const ProtectionBinding& binding) {
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) return crypto_failure();
    std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(EVP_KDF_CTX_new(kdf.get()));
    if (!context) return crypto_failure();
    std::string digest = "SHA256";
    std::string salt = binding.machine_id;
    // The derivation is repeatable and its result is not stored. Another machine id, user id or
    // label gives another key, so changing this text would make existing blobs fail with the key
    // error.
    std::string info = "quorvalinde-dpapi-v1|uid=" + std::to_string(binding.uid);
    // The parameters hold pointers to these strings and to the master key, not copies, so the
    // named locals have to live until the derive call is done.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string("digest", digest.data(), 0),
        OSSL_PARAM_construct_octet_string("key", const_cast<unsigned char*>(master.data()), master.size()),
        OSSL_PARAM_construct_octet_string("salt", salt.data(), salt.size()),
        OSSL_PARAM_construct_octet_string("info", info.data(), info.size()),
        OSSL_PARAM_construct_end(),
    };
    SecretBytes key(32);
    if (EVP_KDF_derive(context.get(), key.data(), key.size(), params) != 1) return crypto_failure();
    return key;
}

// Stored in the blob so that open_sealed can tell a wrong key from damaged data before it decrypts
// anything.
std::string key_id_of(const SecretBytes& key) { return sha256(key.view()).substr(0, key_id_size); }

// The master key is wiped when this returns; the caller receives the derived key alone.
Result<SecretBytes> key_for(const std::filesystem::path& folder, const ProtectionBinding& binding, bool create) {
    auto master = master_key(folder, create);
    if (!master) return std::move(master).take_error();
    return working_key(*master, binding);
}

Result<std::string> seal(const SecretBytes& key, std::string_view plain) {
    std::string blob;
    blob.reserve(header_size + plain.size() + tag_size);
    blob.append(blob_magic);
    blob.push_back(static_cast<char>(blob_version));
    blob.append(key_id_of(key));
    // GCM loses its protection if a nonce repeats under one key, so each blob draws a new one, and
    // it travels in the header.
    unsigned char nonce[nonce_size];
    if (RAND_bytes(nonce, sizeof nonce) != 1) return crypto_failure();
    blob.append(reinterpret_cast<const char*>(nonce), sizeof nonce);

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    int length = 0;
    // An update without an output buffer feeds the header in as authenticated data. It stays
    // readable, but a changed byte in it makes the tag check fail.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(blob.data()),
                          static_cast<int>(header_size)) != 1)
        return crypto_failure();
    blob.resize(header_size + plain.size() + tag_size);
    // Taken after the resize, since growing a string may move its bytes.
    auto* out = reinterpret_cast<unsigned char*>(blob.data()) + header_size;
    std::size_t written = 0;
    // OpenSSL takes lengths as int, so the text goes in pieces of 1 MiB: 2.5 MiB makes two full
    // pieces and one half. An empty text skips the loop and yields a blob of 25 + 16 = 41 bytes.
    constexpr std::size_t piece = 1 << 20;
    for (std::size_t at = 0; at < plain.size(); at += piece) {
        const std::size_t size = std::min(piece, plain.size() - at);
        if (EVP_EncryptUpdate(context.get(), out + written, &length,
                              reinterpret_cast<const unsigned char*>(plain.data()) + at, static_cast<int>(size)) != 1)
            return crypto_failure();
        written += static_cast<std::size_t>(length);
    }
    if (EVP_EncryptFinal_ex(context.get(), out + written, &length) != 1) return crypto_failure();
    written += static_cast<std::size_t>(length);
    // The tag can be fetched only after the final call and fills the last 16 bytes reserved by the
    // resize.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tag_size, out + written) != 1) return crypto_failure();
    return blob;
}

// Requires a blob that passed has_blob_shape. With fewer than 41 bytes the subtraction for
// cipher_size would wrap around; with exactly 41 it is 0.
Result<std::string> open_sealed(const SecretBytes& key, std::string_view blob) {
    if (blob.substr(blob_magic.size() + 1, key_id_size) != key_id_of(key)) return key_not_valid();
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
    const std::size_t cipher_size = blob.size() - header_size - tag_size;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The nonce is the end of the header, at offset 25 - 12 = 13. The header must go in exactly as
    // seal did it, or the tag will not match.
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes + header_size - nonce_size) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytes, static_cast<int>(header_size)) != 1)
        return crypto_failure();
    // What the loop writes here is unverified until the final call has compared the tag, so it
    // must not be used or returned before that.
    std::string plain(cipher_size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    std::size_t written = 0;
    constexpr std::size_t piece = 1 << 20;
    for (std::size_t at = 0; at < cipher_size; at += piece) {
        const std::size_t size = std::min(piece, cipher_size - at);
        if (EVP_DecryptUpdate(context.get(), out + written, &length, bytes + header_size + at, static_cast<int>(size)) != 1)
            return crypto_failure();
        written += static_cast<std::size_t>(length);
    }
    std::array<unsigned char, tag_size> tag{};
    std::copy(bytes + header_size + cipher_size, bytes + blob.size(), tag.begin());
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tag_size, tag.data()) != 1) return crypto_failure();
    // Changed ciphertext, header or tag ends here. The decrypted bytes are wiped, and the caller
    // learns only that the data is invalid.
    if (EVP_DecryptFinal_ex(context.get(), out + written, &length) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return invalid_data();
    }
    return plain;
}

bool has_blob_shape(std::string_view blob) {
    // The size is tested first, so that the index of the version byte is within the blob.
    return blob.size() >= header_size + tag_size && blob.substr(0, blob_magic.size()) == blob_magic &&
           static_cast<unsigned char>(blob[blob_magic.size()]) == blob_version;
}

// An XDG variable counts only when it holds an absolute path.
Result<std::filesystem::path> config_base_folder() {
    // An unset, empty or relative value falls through to HOME, which is held to the same rule.
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && value[0] == '/') return std::filesystem::path(value);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home) / ".config";
    return failure("Finner ikke brukerens innstillingsmappe.", code_invalid_data, ErrorKind::not_found);
}

}  // namespace

std::string windows_error_text(std::string_view message, std::uint32_t code) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08X", code);
    return std::string(message) + " (0x" + digits + ")";
}

std::string windows_error_text_of_errno(int errno_value) {
    // The errno goes into the low 16 bits of a Win32-style result code: ENOENT, 2 on Linux, gives
    // 0x80070002.
    return windows_error_text(os_message(errno_value), 0x80070000u | (static_cast<std::uint32_t>(errno_value) & 0xFFFFu));
}

Result<std::string> machine_id() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
        if (!file) continue;
        // Room for 32 characters and a line end. A longer file yields a text of another length,
        // and the next path is tried.
        char text[64];
        const ssize_t got = read(file.get(), text, sizeof text);
        if (got <= 0) continue;
        std::string id(text, static_cast<std::size_t>(got));
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        if (id.size() == 32) return id;
    }
    return failure("Finner ikke maskinens ID.", code_invalid_data, ErrorKind::not_found);
}

// A failure is stored in the object instead of returned, so that callers meet it with the prefix
// of protect or unprotect.
DataProtector DataProtector::for_current_user() {
    auto base = config_base_folder();
    if (!base) return DataProtector(std::move(base).take_error());
    auto machine = machine_id();
    if (!machine) return DataProtector(std::move(machine).take_error());
    return DataProtector(*base / std::string(config::identifier), ProtectionBinding{*machine, geteuid()});
}

Result<std::string> DataProtector::protect(std::string_view plain) const {
    if (unusable_) return prefixed(protect_failure_prefix, *unusable_);
    // The limit is 1073741823 bytes, which leaves ample room below the int maximum for header and
    // tag. An empty text is accepted.
    if (plain.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) / 2)
        return prefixed(protect_failure_prefix, invalid_data());
    // The first call for a user makes the folder and the master key.
    auto key = key_for(key_folder_, binding_, /*create=*/true);
    if (!key) return prefixed(protect_failure_prefix, key.failure());
    auto blob = seal(*key, plain);
    if (!blob) return prefixed(protect_failure_prefix, blob.failure());
    return blob;
}

Result<std::string> DataProtector::unprotect(std::string_view blob) const {
    if (unusable_) return prefixed(unprotect_failure_prefix, *unusable_);
    // Checked before the key is looked up, so foreign data does not touch the key file, and
    // open_sealed can rely on the sizes.
    if (!has_blob_shape(blob)) return prefixed(unprotect_failure_prefix, invalid_data());
    // Nothing is created here: a new key could not open a blob that already exists.
    auto key = key_for(key_folder_, binding_, /*create=*/false);
    if (!key) return prefixed(unprotect_failure_prefix, key.failure());
    auto plain = open_sealed(*key, blob);
    if (!plain) return prefixed(unprotect_failure_prefix, plain.failure());
    return plain;
}

// Builds a protector for each call, so the environment and the machine id are read anew each time.
Result<std::string> dpapi_protect(std::string_view plain) { return DataProtector::for_current_user().protect(plain); }

Result<std::string> dpapi_unprotect(std::string_view blob) { return DataProtector::for_current_user().unprotect(blob); }

}  // namespace qv
