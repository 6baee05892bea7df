/*
 * Turns a request path into a served page: the path is reduced to a table key, the key is looked
 * up with a series of fallbacks, and the entry found is decompressed and given a MIME type.
 * Nothing is cached, so each request decompresses its entry anew. The functions share no state and
 * leave the table unchanged.
 */
#include "assets/asset_table.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace qv {

std::string mime_type_for(std::string_view path) {
    struct Mapping {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Mapping, 14> mappings{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // The dot must come after the last slash, so a dot in a folder name, as in "/v1.2/readme", is
    // not taken for an extension. The extension is lowercased before the comparison, so ".PNG"
    // matches ".png".
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string extension(path.substr(dot));
        for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& m : mappings) {
            if (m.extension == extension) return std::string(m.type);
        }
    }
    return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::string out;
    std::array<std::uint8_t, 65536> buffer{};
    auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
    std::size_t available_in = compressed.size();
    // Each round refills the same 64 KiB buffer and appends only the part the decoder wrote. The
    // decoder itself advances next_in and available_in, so they must live outside the loop. Empty
    // or truncated input ends as "needs more input", which gives nothing instead of a partial
    // file.
    for (;;) {
        std::uint8_t* next_out = buffer.data();
        std::size_t available_out = buffer.size();
        const auto rc = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out,
                                                      &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // error, or input ended early
    }
}

namespace {

const AssetEntry* find_entry(std::span<const AssetEntry> table, std::string_view key) {
    for (const auto& entry : table) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

}  // namespace

std::optional<ServedAsset> serve_asset(std::span<const AssetEntry> table, std::string_view request_path) {
    std::string_view path = request_path;
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    std::string key(path);
    if (key.empty() || key[0] != '/') key.insert(key.begin(), '/');
    // This runs after the query is cut and the slash added, so "", "/" and "?x=1" all become
    // "/index.html".
    if (key == "/") key = "/index.html";

    const AssetEntry* entry = find_entry(table, key);
    // The exact key wins over the guesses: "/stevne-demo?x=1" becomes "/stevne-demo", which is no
    // key, and then finds "/stevne-demo.html".
    if (!entry) entry = find_entry(table, key + ".html");
    if (!entry) entry = find_entry(table, key + "/index.html");
    if (!entry) entry = find_entry(table, "/index.html");
    if (!entry) return std::nullopt;

    auto content = brotli_decompress(entry->compressed);
    if (!content) return std::nullopt;
    // Key and type come from the entry that answered, not from the request, so a fallback to the
    // start page is labelled as HTML even when the request ended in ".png".
    return ServedAsset{std::string(entry->key), mime_type_for(entry->key), std::move(*content)};
}

}  // namespace qv
