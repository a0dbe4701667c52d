// The old name of tests/support/recording_host.h.
#pragma once

#include "tests/support/recording_host.h"
