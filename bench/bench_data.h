// Generated tables and images for measuring the tool: deterministic for a given seed.
#pragma once

#include <cstddef>
#include <string>

// A typical script table: printable one-byte entries, about 1,500 two-byte entries, the
// three control codes, parameter entries, and unmatched bytes written as <HH>.
std::string typical_table();

// Kinds of image streams. Script is a typical script: words of one-byte letters, some two-byte
// characters, line, section and message codes, parameters, a few unmatched bytes. Dense is
// the same script with 70 % of its letters two-byte characters, as a Japanese script is.
enum class Stream { Script, Dense, OneByte, TwoByte, Parameter, Unmatched };

// size bytes of the given stream, decodable through typical_table().
std::string stream_image(Stream kind, size_t size, unsigned seed = 1);

// 65,536 two-byte entries (every pair of bytes), in lookup order or in its reverse.
std::string all_pairs_table(bool reverse);
