// Readies a loaded table for the extraction.
#pragma once

// Builds the control strings that break_style chooses and puts the entries in lookup order:
// by code ascending; within a code two-byte entries, then parameter entries, then one-byte
// entries; two-byte entries of one code by code2; equal entries with the latest line first.
// Then indexes the first entry of each code for the matcher.
void prepare_table();
