/*
 * Runs the SHA-256 compression function over whole 64-byte blocks, updating an eight-word state in
 * place. There is a plain C++ form, and on x86 a form built on the SHA instructions, which can
 * also run two messages' blocks interleaved. The instruction forms keep each state as a Lane in
 * the ABEF/CDGH layout the round instruction wants: laneOf converts the state in and store
 * converts it back. Each block goes through begin, four sixteenRounds and end. best picks once
 * between the one-message forms, using a cached CPUID check; padding and the length field are left
 * to the caller.
 */
#include "zip/Sha256Blocks.h"

#include <array>
#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace plugwell::PKZip::sha256blocks {

namespace {

// The constant added in round i: portable reads them one at a time, fourRounds four at a time.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// The caller supplies exactly `count` blocks of 64 bytes; a count of 0 leaves the state as it was.
void portable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
    for (; count > 0; --count, blocks += 64) {
        std::array<std::uint32_t, 64> w{};
        for (std::size_t i = 0; i < 16; ++i) {
            w[i] = bigEndian32(blocks + 4 * i);
        }
        // Each later word mixes four earlier ones; for example, w[16] uses w[1], w[14], w[9] and
        // w[0].
        for (std::size_t i = 16; i < 64; ++i) {
            const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        // Working copies: the state itself changes only after all 64 rounds of the block.
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (std::size_t i = 0; i < 64; ++i) {
            const std::uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                                     ((e & f) ^ (~e & g)) + kRound[i] + w[i];
            const std::uint32_t t2 =
                (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each variable takes its neighbour's value from before this round,
            // and only a and e get new values.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // This feed-forward adds the block's result to the state from before the block, which
        // chains one block to the next.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if defined(__x86_64__) || defined(__i386__)

__attribute__((target("sha,sse4.1"), always_inline)) inline __m128i loadWords(const std::uint8_t* at,
                                                                              const __m128i& byteSwap) {
    // Reads 16 bytes as four big-endian words, as bigEndian32 does in portable, by shuffling the
    // bytes within each word.
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), byteSwap);
}

// Four rounds with the message words in `message`, then the message four groups on, made in place.
__attribute__((target("sha,sse4.1"), always_inline)) inline void fourRounds(
    __m128i& abef, __m128i& cdgh, __m128i& message, const __m128i& next1, const __m128i& next2,
    const __m128i& next3, std::size_t group) {
    // The message words of group `group` (rounds 4*group to 4*group+3) plus their four round
    // constants.
    __m128i words =
        _mm_add_epi32(message, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * group])));
    // Each instruction does two rounds from the low two words of `words`; the shuffle then brings
    // the upper two words down for the second pair.
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(words, 0x0E));
    // At group g, `message` becomes the words of group g+4. Group 11 makes group 15, the last one,
    // so groups 12 to 15 skip this.
    if (group < 12) {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four at a time.
        __m128i sum = _mm_sha256msg1_epu32(message, next1);
        // The alignr picks the four words W[t-7] to W[t-4], which straddle next2 and next3.
        sum = _mm_add_epi32(sum, _mm_alignr_epi8(next3, next2, 4));
        message = _mm_sha256msg2_epu32(sum, next3);
    }
}

// One message's state as the instructions keep it (ABEF and CDGH), and its block's words.
struct Lane {
    __m128i abef;
    __m128i cdgh;
    // The state from the start of the block, which end adds back as the feed-forward.
    __m128i savedAbef;
    __m128i savedCdgh;
    __m128i m0, m1, m2, m3;
};

__attribute__((target("sha,sse4.1"), always_inline)) inline Lane laneOf(const std::uint32_t* state) {
    // Reorders the eight state words from a..h order into the ABEF and CDGH halves; store undoes
    // this exactly.
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    const __m128i hgfe =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    Lane lane{};
    lane.abef = _mm_alignr_epi8(dcba, hgfe, 8);
    lane.cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
    return lane;
}

__attribute__((target("sha,sse4.1"), always_inline)) inline void store(const Lane& lane,
                                                                       std::uint32_t* state) {
    const __m128i feba = _mm_shuffle_epi32(lane.abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(lane.cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

__attribute__((target("sha,sse4.1"), always_inline)) inline void begin(Lane& lane,
                                                                       const std::uint8_t* block) {
    // Copies the state before the rounds change it, then loads the block's 16 words.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    lane.savedAbef = lane.abef;
    lane.savedCdgh = lane.cdgh;
    lane.m0 = loadWords(block, byteSwap);
    lane.m1 = loadWords(block + 16, byteSwap);
    lane.m2 = loadWords(block + 32, byteSwap);
    lane.m3 = loadWords(block + 48, byteSwap);
}

// Rounds 16 * `quarter` to 16 * `quarter` + 15.
__attribute__((target("sha,sse4.1"), always_inline)) inline void sixteenRounds(Lane& lane,
                                                                               std::size_t quarter) {
    // For example, quarter 2 covers groups 8 to 11, which are rounds 32 to 47.
    const std::size_t group = 4 * quarter;
    // Each call rewrites its own message register with the words four groups on, so rotating
    // m0..m3 keeps the next four groups in order.
    fourRounds(lane.abef, lane.cdgh, lane.m0, lane.m1, lane.m2, lane.m3, group);
    fourRounds(lane.abef, lane.cdgh, lane.m1, lane.m2, lane.m3, lane.m0, group + 1);
    fourRounds(lane.abef, lane.cdgh, lane.m2, lane.m3, lane.m0, lane.m1, group + 2);
    fourRounds(lane.abef, lane.cdgh, lane.m3, lane.m0, lane.m1, lane.m2, group + 3);
}

__attribute__((target("sha,sse4.1"), always_inline)) inline void end(Lane& lane) {
    lane.abef = _mm_add_epi32(lane.abef, lane.savedAbef);
    lane.cdgh = _mm_add_epi32(lane.cdgh, lane.savedCdgh);
}

__attribute__((target("sha,sse4.1"))) void shaExtensions(std::uint32_t* state, const std::uint8_t* blocks,
                                                         std::size_t count) {
    // The state is converted once before the first block and stored once after the last, so
    // between blocks it stays in this layout.
    Lane lane = laneOf(state);
    for (; count > 0; --count, blocks += 64) {
        begin(lane, blocks);
        for (std::size_t quarter = 0; quarter < 4; ++quarter) {
            sixteenRounds(lane, quarter);
        }
        end(lane);
    }
    store(lane, state);
}

// Each round instruction waits for the one before it; two messages' rounds in turn keep the unit
// busy meanwhile.
__attribute__((target("sha,sse4.1"))) void shaExtensionsTwo(std::uint32_t* firstState,
                                                            const std::uint8_t* first,
                                                            std::uint32_t* secondState,
                                                            const std::uint8_t* second, std::size_t count) {
    // The two lanes share nothing, so each state ends as portable would leave it; both messages
    // must have `count` blocks.
    Lane a = laneOf(firstState);
    Lane b = laneOf(secondState);
    for (; count > 0; --count, first += 64, second += 64) {
        begin(a, first);
        begin(b, second);
        for (std::size_t quarter = 0; quarter < 4; ++quarter) {
            // Alternating the lanes gives one lane's round instruction something to do while the
            // other lane's previous instruction finishes.
            sixteenRounds(a, quarter);
            sixteenRounds(b, quarter);
        }
        end(a);
        end(b);
    }
    store(a, firstState);
    store(b, secondState);
}

bool hasShaExtensions() {
    // Asked once: in a virtual machine each CPUID leaves the guest.
    static const bool has = [] {
        unsigned int a = 0, b = 0, c = 0, d = 0;
        // Leaf 1 reports SSE4.1 and SSSE3 (the byte shuffle is SSSE3), and leaf 7, subleaf 0
        // reports SHA. __get_cpuid returns 0 for a leaf the CPU lacks.
        if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_SSE4_1) == 0 || (c & bit_SSSE3) == 0) {
            return false;
        }
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_SHA) != 0;
    }();
    return has;
}

#else

// Off x86, these names forward to portable so that callers still link; hasShaExtensions is false
// here, so best never picks them.
void shaExtensions(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
    portable(state, blocks, count);
}

void shaExtensionsTwo(std::uint32_t* firstState, const std::uint8_t* first, std::uint32_t* secondState,
                      const std::uint8_t* second, std::size_t count) {
    portable(firstState, first, count);
    portable(secondState, second, count);
}

bool hasShaExtensions() {
    return false;
}

#endif

Function best() {
    // Chosen on the first call and cached. shaExtensionsTwo cannot be chosen, since its signature
    // differs from Function.
    static const Function chosen = hasShaExtensions() ? shaExtensions : portable;
    return chosen;
}

}  // namespace plugwell::PKZip::sha256blocks
