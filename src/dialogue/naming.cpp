#include "dialogue/naming.h"

#include <cstring>

#include "platform/files.h"

void ensure_extension(char* name, const char* ext) {
    if (std::strrchr(name, '.') != nullptr) return;
    size_t n = std::strlen(name);
    name[n] = '.';
    std::strcpy(name + n + 1, ext);
}

void replace_extension(char* name, const char* ext) {
    char* dot = std::strrchr(name, '.');
    if (dot == nullptr) {
        dot = name + std::strlen(name);
        *dot = '.';
    }
    std::strcpy(dot + 1, ext);
}

int open_data_file(const char* name, char mode) {
    if (mode == 'r') return file_open_existing(name, 0);
    int fd = file_open_existing(name, mode == 't');
    if (fd >= 0) return fd;
    if (file_create_empty(name) != 0) return -1;
    return file_open_existing(name, 0);
}
