#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace plugwell {

// A fixed-width byte text: storing keeps at most N bytes (a longer text is cut), the rest is
// zero-filled, and reading gives the bytes up to the first zero byte.
template <std::size_t N>
class FixedText {
public:
    FixedText() { m_bytes.fill('\0'); }
    FixedText(std::string_view text) { assign(text); }  // NOLINT(google-explicit-constructor)

    FixedText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }

    std::string str() const {
        const auto end = std::find(m_bytes.begin(), m_bytes.end(), '\0');
        return std::string(m_bytes.begin(), end);
    }
    bool empty() const { return m_bytes[0] == '\0'; }
    static constexpr std::size_t width() { return N; }

private:
    void assign(std::string_view text) {
        m_bytes.fill('\0');
        std::copy_n(text.begin(), std::min(text.size(), N), m_bytes.begin());
    }

    std::array<char, N> m_bytes{};
};

}  // namespace plugwell
