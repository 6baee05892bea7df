#include "shell/message_compression.hpp"

#include <gio/gio.h>

#include <algorithm>

#include "shell/gobject_ptr.hpp"

namespace qv {
namespace {

// zlib's level 2: within a few per cent of level 1's time on the start-up reply, and a
// fifth smaller.
constexpr int compression_level = 2;

}  // namespace

Result<std::vector<std::uint8_t>> gzip_text(std::string_view text) {
    GObjectPtr<GZlibCompressor> compressor(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, compression_level));
    std::vector<std::uint8_t> out;
    out.resize(std::max<std::size_t>(text.size() / 8, 4096));
    std::size_t read_total = 0;
    std::size_t written_total = 0;
    for (;;) {
        if (out.size() - written_total < 4096) out.resize(out.size() + out.size() / 2);
        gsize read = 0;
        gsize written = 0;
        GError* failure = nullptr;
        const GConverterResult result =
            g_converter_convert(G_CONVERTER(compressor.get()), text.data() + read_total, text.size() - read_total,
                                out.data() + written_total, out.size() - written_total, G_CONVERTER_INPUT_AT_END,
                                &read, &written, &failure);
        if (result == G_CONVERTER_ERROR) {
            std::string why = failure ? failure->message : "unknown failure";
            if (failure) g_error_free(failure);
            return error("the message could not be compressed: " + why);
        }
        read_total += read;
        written_total += written;
        if (result == G_CONVERTER_FINISHED) break;
    }
    out.resize(written_total);
    return out;
}

}  // namespace qv
