// The key decoder on any bytes: no crash, nothing held back once the Esc timeout has passed,
// and the same keys however the bytes are split into chunks that arrive close together.
#include <cstdint>
#include <string>
#include <vector>

#include "console/keys.h"
#include "finding.h"

namespace {

using console::Key;
using console::KeyDecoder;

std::string describe(const std::vector<Key>& keys) {
    std::string out;
    for (const Key& k : keys)
        out += std::to_string(static_cast<int>(k.code)) + ":" + std::to_string(k.ch) + " ";
    return out;
}

}  // namespace

// The first byte chooses the chunk sizes; the rest is what the terminal sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned step = data[0] % 7 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    KeyDecoder whole;
    std::vector<Key> all;
    whole.feed(bytes, 0.0, all);
    whole.idle(1.0, all);
    fuzz::require(!whole.pending(), "bytes held back after the Esc timeout");

    // Chunks a millisecond apart: far inside the timeout, so a sequence is never cut.
    KeyDecoder split;
    std::vector<Key> pieces;
    double t = 0;
    for (size_t at = 0; at < bytes.size(); at += step, t += 0.001) {
        split.feed(bytes.substr(at, step), t, pieces);
    }
    split.idle(t + 1.0, pieces);
    fuzz::require(!split.pending(), "bytes held back after the Esc timeout (split)");
    fuzz::require(all == pieces, "the keys depend on how the bytes were split",
                  fuzz::escaped(bytes) + " step " + std::to_string(step) + ": " + describe(all) +
                      "vs " + describe(pieces));
    size_t chars = 0;
    for (const Key& k : all) chars += k.code == console::KeyCode::Char;
    fuzz::require(chars <= bytes.size(), "more characters than bytes");
    return 0;
}
