// Our SHA-256 is checked against the published test vectors and against OpenSSL's, in both the
// portable form and the form using the CPU's SHA instructions.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "zip/Sha256.h"
#include "zip/Sha256Blocks.h"

namespace plugwell::PKZip {
namespace {

// Spells each digest byte as two lowercase hex digits, high nibble first, so results compare as
// text with the published vectors; byte 0xe3 indexes 14 and then 3, giving "e3".
std::string hex(const Sha256Digest& digest) {
    static const char* const kDigits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Gets the reference digest from OpenSSL's one-shot EVP_Digest. A return other than 1 only records
// a failure; the test continues with whatever the digest holds, and size is never checked.
Sha256Digest openSsl(std::span<const std::uint8_t> data) {
    Sha256Digest digest{};
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr), 1);
    return digest;
}

TEST(Sha256Test, GivesThePublishedDigestsWholeAndInPieces) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
         "mnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 20));
        EXPECT_EQ(hex(sha256(bytesOf(c.message))), c.digest);
        // Piece lengths 1, 63, 65 and 4096 put cuts one byte before and one byte after a 64-byte
        // block edge as well as far apart. The empty message gets no update call at all.
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{63}, std::size_t{65}, std::size_t{4096}}) {
            Sha256 hash;
            for (std::size_t at = 0; at < c.message.size(); at += piece) {
                // The last piece is cut to what remains, so "abc" in pieces of 63 makes a single
                // 3-byte update.
                hash.update(bytesOf(c.message).subspan(at, std::min(piece, c.message.size() - at)));
            }
            EXPECT_EQ(hex(hash.finish()), c.digest) << "pieces of " << piece;
        }
    }
}

TEST(Sha256Test, AgreesWithOpenSslAtEveryLengthAroundTheBlockEdgesAndStartsOverAfterFinishing) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> data(1200);
    for (std::uint8_t& byte : data) {
        byte = static_cast<std::uint8_t>(random());
    }
    // A single hasher serves every size, so each finish must leave it ready for a new message;
    // leftover state would fail the next comparison.
    Sha256 hash;
    for (std::size_t size = 0; size <= data.size(); ++size) {
        const std::span<const std::uint8_t> message(data.data(), size);
        // The cut is random in [0, size), so the first update may be empty. Size 0 is handled
        // apart to avoid taking a remainder by zero.
        const std::size_t cut = size == 0 ? 0 : random() % size;
        hash.update(message.first(cut));
        hash.update(message.subspan(cut));
        ASSERT_EQ(hash.finish(), openSsl(message)) << "size " << size << ", cut at " << cut;
    }
}

TEST(Sha256Test, ManyMessagesAtOnceGiveEachItsOwnDigestWhateverTheirLengths) {
    std::mt19937 random(5);
    std::vector<std::uint8_t> data(40000);
    for (std::uint8_t& byte : data) {
        byte = static_cast<std::uint8_t>(random());
    }
    // The batches include an empty batch, empty messages, lengths around one block and lengths far
    // larger, so sha256Each must keep each message's padding and tail apart.
    const std::vector<std::vector<std::size_t>> batches = {
        {},
        {100},
        {0, 0},
        {63, 64, 65},
        {9999, 1, 128, 0, 4096, 64, 7000},
        {64, 64, 64, 64},
        {1000, 20000, 3, 129},
    };
    for (const std::vector<std::size_t>& sizes : batches) {
        std::vector<std::span<const std::uint8_t>> messages;
        std::size_t at = 0;
        for (const std::size_t size : sizes) {
            // Starts are 777 bytes apart, wrapped below 10000, so even a 20000-byte message ends
            // before byte 30000 of the 40000; the messages overlap.
            messages.emplace_back(data.data() + at % 10000, size);
            at += 777;
        }
        std::vector<Sha256Digest> digests(messages.size());
        sha256Each(messages, digests);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            ASSERT_EQ(digests[i], openSsl(messages[i])) << "message " << i << " of " << messages.size();
        }
    }
}

TEST(Sha256Test, TheCpuInstructionsAndThePortableFormComputeTheSameBlocks) {
    if (!sha256blocks::hasShaExtensions()) {
        GTEST_SKIP() << "this CPU has no SHA instructions";
    }
    std::mt19937 random(11);
    std::vector<std::uint8_t> blocks(64 * 257);
    for (std::uint8_t& byte : blocks) {
        byte = static_cast<std::uint8_t>(random());
    }
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{257}}) {
        // Both forms start from the same arbitrary state rather than SHA-256's initial values, so
        // only the block compression is compared, with no padding. Counts of 1, 2 and 257 cover a
        // single block, a chained pair and a long run.
        std::uint32_t portable[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        std::uint32_t instructions[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        sha256blocks::portable(portable, blocks.data(), count);
        sha256blocks::shaExtensions(instructions, blocks.data(), count);
        EXPECT_TRUE(std::equal(portable, portable + 8, instructions)) << count << " blocks";
    }
}

}  // namespace
}  // namespace plugwell::PKZip
