/*
 * Defines one RunState at namespace scope, with static storage duration.
 */
#include "dialogue/run_state.h"

RunState run_state = {{}, {}, {}, -1, -1, -1, 0, 0, 0, 0, 0, 0};
