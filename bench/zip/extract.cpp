// Extracts a package the way the installer does (overwrite, CRC checks) and prints the item count.
#include <cstdio>
#include <exception>

#include "zip/ReadZip.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zip_extract_bench PACKAGE FOLDER\n");
        return 2;
    }
    try {
        const auto items = plugwell::PKZip::readZip(argv[1], argv[2], true, true);
        std::printf("%zu items\n", items.size());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zip_extract_bench: %s\n", error.what());
        return 1;
    }
}
