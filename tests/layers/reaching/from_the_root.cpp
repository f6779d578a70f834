// Reaches the platform from the tree's root: the scan must name it.
#include "console/platform/console/posixio.h"
