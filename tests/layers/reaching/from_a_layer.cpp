// Reaches the platform by the layer's folder: the scan must name it.
#include "platform/console/terminal.h"
