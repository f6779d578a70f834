// A program's logic that uses the core's public headers: compiles with a program's roots.
#include "console/console.h"
#include "console/guard.h"
