// What /proc tells about a running process, from the tests' support library.
#pragma once

#include "tests/support/procstat.h"

namespace bench {

using testsupport::Blocked;
using testsupport::blockedIn;
using testsupport::peakRssKib;
using testsupport::ProcSample;
using testsupport::pssKib;
using testsupport::readWholeFile;
using testsupport::rssKib;
using testsupport::sampleProcess;
using testsupport::ticksPerSecond;

}  // namespace bench
