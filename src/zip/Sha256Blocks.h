#pragma once

#include <cstddef>
#include <cstdint>

// The SHA-256 compression function over whole 64-byte blocks, in the forms this machine may run.
namespace plugwell::PKZip::sha256blocks {

using Function = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);

// Plain C++: runs everywhere.
void portable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);
// The x86 SHA extensions; only where `hasShaExtensions()` says the CPU has them.
void shaExtensions(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);
bool hasShaExtensions();
// Two messages' blocks at once, `count` blocks of each: the same results as one after the other.
void shaExtensionsTwo(std::uint32_t* firstState, const std::uint8_t* first, std::uint32_t* secondState,
                      const std::uint8_t* second, std::size_t count);

// The fastest form this CPU runs.
Function best();

}  // namespace plugwell::PKZip::sha256blocks
