// The editable script's text of a stretch of the image read through standard tables: each
// entry's text with a line end for each of its line breaks, <line> and <message> for the
// breaks and end tokens without text, a linked entry's text and then its bytes as <$XX>, and
// <$XX> for a byte no table decodes, a switch, and an entry whose text would not read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract/standard_decoder.h"
#include "platform/files.h"
#include "script/editable_text.h"

// The text of length bytes of the image from the reader's position on, which is start. A
// marker inside a place writes its bytes as tokens on either side of it; an entry whose text
// would begin a line with # or / goes on the line before, or at the text's start is written
// as tokens. Adds to counts what the places count.
std::string standard_script_text(const StandardSet& set, FileReader& image, int64_t start, int64_t length,
                                 const std::vector<TextMarker>& markers, ScriptCounts& counts);
