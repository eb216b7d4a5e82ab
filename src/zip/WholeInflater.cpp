/*
 * Wraps one libdeflate decompressor, made in the constructor and freed in the destructor, and maps
 * its one-call result to Done, TooLarge or Damaged.
 */
#include "zip/WholeInflater.h"

#include <new>

#include <libdeflate.h>

namespace plugwell::PKZip {

WholeInflater::WholeInflater() : m_decompressor(libdeflate_alloc_decompressor()) {
    if (m_decompressor == nullptr) {
        throw std::bad_alloc();
    }
}

WholeInflater::~WholeInflater() {
    libdeflate_free_decompressor(m_decompressor);
}

WholeInflater::Result WholeInflater::inflate(std::span<const std::uint8_t> input,
                                             std::span<std::uint8_t> output, std::size_t& produced) {
    produced = 0;
    // libdeflate reads nothing at a null pointer, but asks for a valid one.
    static const std::uint8_t kNothing = 0;
    // An output pointer that is never null; with size 0, libdeflate writes nothing to it.
    std::uint8_t spare = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress(m_decompressor, input.empty() ? &kNothing : input.data(), input.size(),
                                      output.empty() ? &spare : output.data(), output.size(), &produced);
    switch (result) {
        case LIBDEFLATE_SUCCESS:
            return Result::Done;
        // The output filled up before the input ended.
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            return Result::TooLarge;
        default:
            return Result::Damaged;
    }
}

}  // namespace plugwell::PKZip
