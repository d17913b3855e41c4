// ManagedStates is header-only; this unit keeps the header self-contained.
#include "vexlo/commands/managed_states.h"
