// The scan-input records are header-only declarations; this unit checks that
// the header stands on its own.
#include "inputs/inputs.h"
