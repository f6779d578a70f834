// Reaches the platform by a path relative to the tree: the scan must name it.
#include "../../../console/platform/console/run.h"
