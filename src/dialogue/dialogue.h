// The whole run: prompts, loading, opening, extraction, summary.
#pragma once

// Result: the result of closing the image file (0, or -1), or 1 when the dialogue could not
// be completed (the keys ended); the program ends with it as its exit status.
int run_dialogue();
