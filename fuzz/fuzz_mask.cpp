// formatUsing with any mask and any value: no crash and no failure, and, for a mask that starts
// with a number field as every mask of the programs does, a field that keeps its width: a
// value that fits takes as many characters as 0 does, an overflowing one is marked with "%".
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/failure.h"
#include "console/numbers.h"
#include "finding.h"

namespace {

// "+", "$$", then at least one "#": the start of a number field.
bool startsWithField(std::string_view mask) {
    if (mask.starts_with('+')) mask.remove_prefix(1);
    if (mask.starts_with("$$")) mask.remove_prefix(2);
    return mask.starts_with('#');
}

}  // namespace

// Four bytes of value, then the mask; the same bytes also stand for a text in the text field.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    float v;
    std::memcpy(&v, data, sizeof v);
    std::string_view mask(reinterpret_cast<const char*>(data + 4), size - 4);
    std::string shown, zero, text;
    try {
        shown = console::formatUsing(mask, v);
        zero = console::formatUsing(mask, 0.0f);
        text = console::formatUsing(mask, mask.substr(mask.size() / 2));
    } catch (const console::RunFailure& f) {
        fuzz::finding("formatUsing failed", f.message + " for mask " + fuzz::escaped(mask));
    }
    if (startsWithField(mask) && std::isfinite(v) && shown.find('%') == std::string::npos &&
        zero.find('%') == std::string::npos) {
        fuzz::require(shown.size() == zero.size(), "a value that fits changed the field width",
                      "mask " + fuzz::escaped(mask) + ": \"" + fuzz::escaped(shown) + "\" vs \"" +
                          fuzz::escaped(zero) + "\"");
    }
    fuzz::require(shown.size() <= 2 * mask.size() + 64, "a masked number far longer than its mask");
    return 0;
}
