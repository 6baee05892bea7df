#include "shell/message_compression.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <string>
#include <thread>

#include "shell/gobject_ptr.hpp"

namespace qv {
namespace {

// zlib's level 2: within a few per cent of level 1's time on the start-up reply, and a
// fifth smaller.
constexpr int compression_level = 2;
// A piece is at least this long, and there are at most so many, compressed at once.
constexpr std::size_t least_piece_size = std::size_t{2} << 20;
constexpr std::size_t most_pieces = 4;

// One piece from a fresh compressor; ended by a flush to a byte boundary (not the stream's
// end) unless it is the last.
Result<std::vector<std::uint8_t>> deflate_piece(std::string_view piece, bool last) {
    GObjectPtr<GZlibCompressor> compressor(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_RAW, compression_level));
    const auto flags = last ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_FLUSH;
    // Room for the piece even when it does not shrink, so that one call takes all of it.
    std::vector<std::uint8_t> out(piece.size() + piece.size() / 16 + 4096);
    std::size_t read_total = 0;
    std::size_t written_total = 0;
    for (;;) {
        if (out.size() - written_total < 4096) out.resize(out.size() + out.size() / 2);
        gsize read = 0;
        gsize written = 0;
        GError* failure = nullptr;
        const GConverterResult result =
            g_converter_convert(G_CONVERTER(compressor.get()), piece.data() + read_total, piece.size() - read_total,
                                out.data() + written_total, out.size() - written_total, flags, &read, &written, &failure);
        if (result == G_CONVERTER_ERROR) {
            std::string why = failure ? failure->message : "unknown failure";
            if (failure) g_error_free(failure);
            return error("the message could not be compressed: " + why);
        }
        read_total += read;
        written_total += written;
        if (result == G_CONVERTER_FINISHED || (result == G_CONVERTER_FLUSHED && read_total == piece.size())) break;
    }
    out.resize(written_total);
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> deflate_text(std::string_view text) {
    const std::size_t count = std::clamp<std::size_t>(text.size() / least_piece_size, 1, most_pieces);
    const std::size_t size = text.size() / count;
    std::vector<Result<std::vector<std::uint8_t>>> pieces(count, error("the piece was not compressed"));
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t from = i * size;
            const std::string_view piece = i + 1 == count ? text.substr(from) : text.substr(from, size);
            const bool last = i + 1 == count;
            if (last) {
                pieces[i] = deflate_piece(piece, true);  // on this thread
            } else {
                workers.emplace_back([&pieces, i, piece] { pieces[i] = deflate_piece(piece, false); });
            }
        }
    }  // every worker joined
    std::vector<std::uint8_t> out;
    std::size_t total = 0;
    for (const auto& piece : pieces) {
        if (!piece) return error(piece.error());
        total += piece->size();
    }
    out.reserve(total);
    for (const auto& piece : pieces) out.insert(out.end(), piece->begin(), piece->end());
    return out;
}

}  // namespace qv
