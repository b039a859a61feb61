// The extraction driven by the command line, for scripts and Makefiles: the same table,
// preparation and decoder as the dialogue, several blocks into one output.
#pragma once

#include "batch/command_line.h"
#include "platform/console.h"

// Decodes the request's blocks one after another into its output, the counts carrying on
// from block to block as in one run. The output is written so that a failure leaves it as
// it was (see OutputFile). Reasons go to standard error, and the summary too when the
// script goes to a file.
// Result: the exit status: 0 done, 1 a file or a block could not be used.
int run_batch(Console& console, const BatchRequest& request);

// Puts the edited script of --insert back into the image and writes the new image, only when
// every text encoded, every string found its place and every pointer could hold its value.
// Result: the exit status: 0 done, 1 nothing was written.
int run_insert(Console& console, const BatchRequest& request);
