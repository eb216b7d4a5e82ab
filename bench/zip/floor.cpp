// The floor for checking an archive: one mapping of the file, each entry inflated into memory in
// one libdeflate call and its CRC-32 taken with libdeflate. One core, no output, trusts the
// central directory. Prints the entry count; exits 1 on any damage.
// Usage: zip_floor_bench ARCHIVE
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::uint32_t u16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8);
}
std::uint32_t u32(const std::uint8_t* p) {
    return u16(p) | u16(p + 2) << 16;
}

int fail(const char* what) {
    std::fprintf(stderr, "zip_floor_bench: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return fail("usage: zip_floor_bench ARCHIVE");
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_size < 22) {
        return fail("cannot open the archive");
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        return fail("cannot map the archive");
    }
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    const auto* data = static_cast<const std::uint8_t*>(mapped);
    std::size_t end = size - 22;
    while (end > 0 && u32(data + end) != 0x06054B50) {
        --end;
    }
    const std::uint32_t count = u16(data + end + 10);
    std::size_t at = u32(data + end + 16);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    std::vector<std::uint8_t> output;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* record = data + at;
        if (u32(record) != 0x02014B50) {
            return fail("bad central directory");
        }
        const std::uint32_t method = u16(record + 10);
        const std::uint32_t crc = u32(record + 16);
        const std::uint32_t compressed = u32(record + 20);
        const std::uint32_t uncompressed = u32(record + 24);
        const std::uint8_t* local = data + u32(record + 42);
        const std::uint8_t* in = local + 30 + u16(local + 26) + u16(local + 28);
        at += 46 + u16(record + 28) + u16(record + 30) + u16(record + 32);
        std::uint32_t got = 0;
        if (method == 0) {
            got = static_cast<std::uint32_t>(libdeflate_crc32(0, in, compressed));
        } else if (method == 8) {
            output.resize(uncompressed);
            if (libdeflate_deflate_decompress(inflater, in, compressed, output.data(), uncompressed,
                                              nullptr) != LIBDEFLATE_SUCCESS) {
                return fail("corrupt deflate data");
            }
            got = static_cast<std::uint32_t>(libdeflate_crc32(0, output.data(), uncompressed));
        } else {
            return fail("unsupported method");
        }
        if (got != crc) {
            return fail("CRC mismatch");
        }
    }
    libdeflate_free_decompressor(inflater);
    std::printf("%u entries\n", count);
    return 0;
}
