#include "zip/Sha256.h"
#include "zip/Sha256Blocks.h"

#include <algorithm>
#include <cstring>

namespace plugwell::PKZip {

namespace {

constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

}  // namespace

struct Sha256::State {
    std::array<std::uint32_t, 8> hash = kInitial;
    std::array<std::uint8_t, 64> pending{};
    std::size_t pendingSize = 0;
    std::uint64_t length = 0;  // bytes given
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> data) {
    // An empty span may have no address at all, which memcpy must not be given.
    if (data.empty()) {
        return;
    }
    State& s = *m_state;
    s.length += data.size();
    if (s.pendingSize > 0) {
        const std::size_t taken = std::min(data.size(), s.pending.size() - s.pendingSize);
        std::memcpy(s.pending.data() + s.pendingSize, data.data(), taken);
        s.pendingSize += taken;
        data = data.subspan(taken);
        if (s.pendingSize < s.pending.size()) {
            return;
        }
        sha256blocks::best()(s.hash.data(), s.pending.data(), 1);
        s.pendingSize = 0;
    }
    const std::size_t whole = data.size() / 64;
    if (whole > 0) {
        sha256blocks::best()(s.hash.data(), data.data(), whole);
        data = data.subspan(whole * 64);
    }
    if (!data.empty()) {
        std::memcpy(s.pending.data(), data.data(), data.size());
        s.pendingSize = data.size();
    }
}

Sha256Digest Sha256::finish() {
    State& s = *m_state;
    const std::uint64_t bits = s.length * 8;
    // One 0x80 byte, zeros up to 8 bytes short of a block end, then the length in bits.
    std::array<std::uint8_t, 72> tail{};
    tail[0] = 0x80;
    const std::size_t padding = (s.pendingSize < 56 ? 56 : 120) - s.pendingSize;
    for (std::size_t i = 0; i < 8; ++i) {
        tail[padding + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    }
    update({tail.data(), padding + 8});
    Sha256Digest digest{};
    for (std::size_t i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<std::uint8_t>(s.hash[i] >> 24);
        digest[4 * i + 1] = static_cast<std::uint8_t>(s.hash[i] >> 16);
        digest[4 * i + 2] = static_cast<std::uint8_t>(s.hash[i] >> 8);
        digest[4 * i + 3] = static_cast<std::uint8_t>(s.hash[i]);
    }
    s = State{};
    return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    thread_local Sha256 hash;
    hash.update(data);
    return hash.finish();
}

void sha256Each(std::span<const std::span<const std::uint8_t>> messages, std::span<Sha256Digest> digests) {
    static const bool twoAtOnce = sha256blocks::hasShaExtensions();
    // Two lanes, each on one message's whole blocks; a lane whose message has no whole block left
    // finishes it alone (a block or two) and takes the next message.
    struct Lane {
        Sha256 hash;
        std::size_t message = 0;
        std::span<const std::uint8_t> left;
    };
    std::array<Lane, 2> lanes;
    std::size_t next = 0;
    const auto refill = [&](Lane& lane) {
        while (lane.left.size() < 64 && lane.message < messages.size()) {
            lane.hash.update(lane.left);
            digests[lane.message] = lane.hash.finish();
            lane.message = messages.size();
            lane.left = {};
            if (next < messages.size()) {
                lane.message = next;
                lane.left = messages[next++];
            }
        }
    };
    for (Lane& lane : lanes) {
        lane.message = messages.size();
        if (next < messages.size()) {
            lane.message = next;
            lane.left = messages[next++];
        }
    }
    for (;;) {
        refill(lanes[0]);
        refill(lanes[1]);
        const bool both = lanes[0].message < messages.size() && lanes[1].message < messages.size();
        if (!both || !twoAtOnce) {
            break;
        }
        const std::size_t blocks = std::min(lanes[0].left.size(), lanes[1].left.size()) / 64;
        sha256blocks::shaExtensionsTwo(lanes[0].hash.m_state->hash.data(), lanes[0].left.data(),
                                       lanes[1].hash.m_state->hash.data(), lanes[1].left.data(), blocks);
        for (Lane& lane : lanes) {
            lane.hash.m_state->length += blocks * 64;
            lane.left = lane.left.subspan(blocks * 64);
        }
    }
    // One lane left, or no SHA instructions: the rest one message at a time.
    for (Lane& lane : lanes) {
        while (lane.message < messages.size()) {
            lane.hash.update(lane.left);
            lane.left = {};
            refill(lane);
        }
    }
}

}  // namespace plugwell::PKZip
