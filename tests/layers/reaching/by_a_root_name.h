// Reaches the test backend by its own root's name, in angle brackets: the scan must name it.
#pragma once
#include <console/testing.h>
