/*
 * Looks up a request path in the embedded table of Brotli-compressed files and hands back the
 * decompressed bytes with a content type chosen by extension.
 */
#include "gtk/web_assets.hpp"

#include <brotli/decode.h>

namespace shell::gtk {
namespace {

// The match is case-sensitive, so ".PNG" falls through to the generic type.
std::string content_type_for(std::string_view path) {
    auto ends = [&](std::string_view ext) { return path.ends_with(ext); };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".json")) return "application/json";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

}  // namespace

std::optional<Result<ServedAsset>> find_asset(std::string_view path) {
    if (path.empty() || path == "/") path = "/index.html";
    for (const auto& asset : embedded_assets()) {
        if (asset.path != path) continue;
        std::string bytes(asset.size, '\0');
        // In: the room in the buffer; out: the bytes written. A file that unpacks without
        // complaint but to another length than the table's is still refused below.
        std::size_t decoded = bytes.size();
        auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
        if (BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded, out) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            decoded != asset.size)
            return Result<ServedAsset>(err("embedded asset " + std::string(path) + " is damaged"));
        return Result<ServedAsset>(ServedAsset{content_type_for(path), std::move(bytes)});
    }
    return std::nullopt;
}

}  // namespace shell::gtk
