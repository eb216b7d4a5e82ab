#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct libdeflate_decompressor;

namespace plugwell::PKZip {

// Raw deflate in one call over whole buffers (libdeflate): the fast path for entries whose data
// and declared size fit in memory.
class WholeInflater {
public:
    enum class Result {
        Done,
        // The data decodes to more than the output holds.
        TooLarge,
        // libdeflate refused the data; the streaming decoder tells what exactly is wrong.
        Damaged,
    };

    WholeInflater();
    ~WholeInflater();
    WholeInflater(const WholeInflater&) = delete;
    WholeInflater& operator=(const WholeInflater&) = delete;

    // Decodes `input` into `output`; `produced` is the size of the result when Done.
    Result inflate(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                   std::size_t& produced);

private:
    libdeflate_decompressor* m_decompressor;
};

}  // namespace plugwell::PKZip
