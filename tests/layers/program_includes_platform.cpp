// A program's logic that reaches for the platform layer: must not compile with the include
// roots a program's library has.
#include "console/platform.h"
