// Images for the tests of pointer tables: bytes put where asked, and pointers' bytes.
#pragma once

#include <string>

struct Image {
    explicit Image(size_t size) : bytes(size, '\xFF') {}
    Image& put(size_t at, const std::string& part) {
        bytes.replace(at, part.size(), part);
        return *this;
    }
    std::string bytes;
};

inline std::string le16(unsigned v) { return {(char)(v & 0xFF), (char)(v >> 8 & 0xFF)}; }
inline std::string be16(unsigned v) { return {(char)(v >> 8 & 0xFF), (char)(v & 0xFF)}; }
inline std::string le24(unsigned v) { return {(char)(v & 0xFF), (char)(v >> 8 & 0xFF), (char)(v >> 16 & 0xFF)}; }
inline std::string le32(unsigned v) { return le24(v) + (char)(v >> 24 & 0xFF); }

// Letters A to Z, the message code 00, the line code 0A, a parameter entry and a pair, and
// more lines after them.
inline std::string letters_table(const std::string& more = "") {
    std::string table = "M:00\r\nL:0A\r\np:F0=name\r\n8142=kb\r\n" + more;
    for (char c = 'A'; c <= 'Z'; ++c) {
        char line[] = {"0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15], '=', c, '\r', '\n'};
        table.append(line, sizeof line);
    }
    return table;
}
