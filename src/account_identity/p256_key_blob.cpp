/*
 * Makes P-256 keys, derives their public blobs and signs digests, with keys entering and leaving
 * as byte strings. Generation reads X, Y and the scalar out of a fresh OpenSSL key and joins them
 * behind a header. Export and signing go the other way: each call rebuilds the key from the blob
 * and checks it before using it. No key object is kept between calls. library_error words a
 * failure from OpenSSL's per-thread error queue and then empties it, so an old entry cannot
 * describe a later failure.
 */
#include "account_identity/p256_key_blob.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cctype>
#include <memory>

#include "common/digest.hpp"
#include "platform/data_protection.hpp"

namespace qv {
namespace {

constexpr std::size_t coordinate_size = 32;
constexpr std::uint32_t code_internal_error = 0x80090020;  // NTE_FAIL
constexpr std::uint32_t code_bad_data = 0x80090005;        // NTE_BAD_DATA
constexpr std::uint32_t code_bad_key = 0x80090003;         // NTE_BAD_KEY

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct BignumFree {
    // Clears the number's memory before freeing it, because the same deleter also serves the
    // private scalar.
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
struct ParamBuildFree {
    void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
struct ParamsFree {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct SignatureFree {
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

// The library's description of its last failure, in the Windows form.
Error library_error(std::uint32_t code = code_internal_error) {
    // The entry must be read before the queue is cleared. An empty queue gives 0 and leads to the
    // fallback text.
    const unsigned long last = ERR_peek_last_error();
    const char* reason = last ? ERR_reason_error_string(last) : nullptr;
    ERR_clear_error();
    std::string message = reason ? std::string(reason) : std::string("Ukjent feil i kryptobiblioteket");
    // The cast to unsigned char is needed because toupper is undefined for a negative char value.
    if (!message.empty()) message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
    return error(windows_error_text(message + ".", code));
}

// Shifting makes the order independent of the host: 0x31534345 goes out as 45 43 53 31, which
// reads "ECS1".
void put_u32_le(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
// Starts at the highest byte so that each shift makes room for the next lower one. The caller must
// have made sure that four bytes exist from at onwards.
std::uint32_t get_u32_le(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string blob_header(std::uint32_t magic) {
    std::string out;
    put_u32_le(out, magic);
    put_u32_le(out, coordinate_size);
    return out;
}

// A number of the key as 32 big-endian bytes.
Result<std::string> key_number(const EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    // With raw null the library allocates the number, and this function then owns it through
    // Bignum.
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return library_error();
    Bignum number(raw);
    std::string out(coordinate_size, '\0');
    // Pads with zeros on the left, so a number that needs only 31 bytes still fills 32 and the
    // fields after it keep their offsets. A number too large for the width gives -1 and is treated
    // as a failure.
    if (BN_bn2binpad(number.get(), reinterpret_cast<unsigned char*>(out.data()), coordinate_size) != coordinate_size)
        return library_error();
    return out;
}

// The public point X, Y of a key, 64 bytes.
Result<std::string> public_point(const EVP_PKEY* key) {
    auto x = key_number(key, OSSL_PKEY_PARAM_EC_PUB_X);
    if (!x) return x;
    auto y = key_number(key, OSSL_PKEY_PARAM_EC_PUB_Y);
    if (!y) return y;
    return *x + *y;
}

// Imports a private blob and checks that its public point belongs to its scalar.
Result<Key> import_private_blob(std::string_view blob) {
    // The size is tested first, since get_u32_le reads without a bounds check.
    if (blob.size() != ecc_private_blob_size || get_u32_le(blob, 0) != ecc_private_p256_magic ||
        get_u32_le(blob, 4) != coordinate_size)
        return error(windows_error_text("Ugyldige data.", code_bad_data));
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
    // The byte 04 marks an uncompressed point, so OpenSSL gets 1 + 64 = 65 bytes. X and Y are
    // bytes 8 to 71 of the blob, and the scalar starts at 8 + 2 * 32 = 72.
    std::string point = "\x04" + std::string(blob.substr(8, 2 * coordinate_size));
    Bignum scalar(BN_bin2bn(bytes + 8 + 2 * coordinate_size, coordinate_size, nullptr));
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
    if (!scalar || !build ||
        OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1)
        return library_error();
    // The builder refers to the pushed point and scalar until this call copies them, so both must
    // stay alive up to here.
    std::unique_ptr<OSSL_PARAM, ParamsFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !context) return library_error();
    EVP_PKEY* raw = nullptr;
    // Bytes that cannot be turned into a key at all answer bad data; a key that is built but fails
    // the checks below answers bad key.
    if (EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return library_error(code_bad_data);
    Key key(raw);
    KeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // The pairwise check catches halves that are valid but do not belong together. With X and Y
    // from one key and d from another, the first two checks pass and this one fails.
    if (!check || EVP_PKEY_public_check(check.get()) != 1 || EVP_PKEY_private_check(check.get()) != 1 ||
        EVP_PKEY_pairwise_check(check.get()) != 1) {
        // The answer has a fixed text, so the queue is emptied by hand here instead of through
        // library_error.
        ERR_clear_error();
        return error(windows_error_text("Ugyldig nøkkel.", code_bad_key));
    }
    return key;
}

}  // namespace

Result<std::string> generate_private_key_blob() {
    KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1) {
        auto cause = library_error();
        return cause.with_text("Windows kunne ikke åpne nøkkelgeneratoren: " + cause.text);
    }
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_CTX_set_group_name(context.get(), SN_X9_62_prime256v1) != 1 ||
        EVP_PKEY_generate(context.get(), &raw) != 1)
        return library_error();
    Key key(raw);
    auto point = public_point(key.get());
    // A failed point is carried over into scalar, so the single test below covers both reads.
    auto scalar = point ? key_number(key.get(), OSSL_PKEY_PARAM_PRIV_KEY) : Result<std::string>(point.failure());
    if (!scalar) return scalar.failure().with_text("Windows kunne ikke opprette enhetsnøkkelen: " + scalar.error());
    std::string blob = blob_header(ecc_private_p256_magic) + *point + *scalar;
    // Wipes this separate copy of the scalar; the returned blob still holds d in its last 32
    // bytes.
    OPENSSL_cleanse(scalar->data(), scalar->size());
    return blob;
}

Result<std::string> export_public_key_blob(std::string_view private_blob) {
    auto key = import_private_blob(private_blob);
    if (!key) return std::move(key).take_error();
    auto point = public_point(key->get());
    if (!point) return point.failure().with_text("Windows kunne ikke lese den lokale enhetsnøkkelen: " + point.error());
    return blob_header(ecc_public_p256_magic) + *point;
}

Result<std::string> sign_hash_p256(std::string_view private_blob, std::string_view digest) {
    if (digest.size() != 32) return error(windows_error_text("Ugyldige data.", code_bad_data));
    auto key = import_private_blob(private_blob);
    if (!key) return std::move(key).take_error();
    KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key->get(), nullptr));
    std::size_t der_size = 0;
    const auto* input = reinterpret_cast<const unsigned char*>(digest.data());
    // With a null output the call only reports the largest size the DER signature can have.
    if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
        EVP_PKEY_sign(context.get(), nullptr, &der_size, input, digest.size()) != 1)
        return library_error();
    std::string der(der_size, '\0');
    // The second call sets der_size to the length really written, which may be shorter than the
    // buffer. The parser below is therefore given der_size and not der.size().
    if (EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &der_size, input, digest.size()) != 1)
        return library_error();
    const auto* read = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<ECDSA_SIG, SignatureFree> signature(d2i_ECDSA_SIG(nullptr, &read, static_cast<long>(der_size)));
    if (!signature) return library_error();
    std::string fixed(2 * coordinate_size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(fixed.data());
    // DER integers vary in length: a value with its top bit set takes 33 bytes, a small one fewer
    // than 32. Padding both brings r to bytes 0 to 31 and s to bytes 32 to 63. The two numbers
    // still belong to signature and are not freed here.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), out, coordinate_size) != coordinate_size ||
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), out + coordinate_size, coordinate_size) != coordinate_size)
        return error("Ugyldig signaturlengde fra Windows.");
    return base64_encode(fixed);
}

}  // namespace qv
