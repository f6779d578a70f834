// Whole forecast runs typed by the fuzz input. The first byte chooses the display type and
// the clock second (and so the market); the rest is typed.
#include <cstdint>
#include <string>

#include "forecast/forecast.h"
#include "wholerun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* display = (data[0] & 0x80) ? "0\r\n" : "1\r\n";
    std::string_view typed(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::runWhole(forecast::runForecast, "forecast", "MENU1", display, data[0] % 60, typed);
    return 0;
}
