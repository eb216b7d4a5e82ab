#include "platform/PropertyListMarkup.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace plugwell::plist {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isVersion(std::string_view value) {
    return value.size() > 2 && value.substr(0, 2) == "1." &&
           value.find_first_not_of("0123456789", 2) == std::string_view::npos;
}

bool isEncodingName(std::string_view value) {
    return !value.empty() && ((value[0] >= 'a' && value[0] <= 'z') || (value[0] >= 'A' && value[0] <= 'Z')) &&
           value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
               std::string_view::npos;
}

bool isYesOrNo(std::string_view value) {
    return value == "yes" || value == "no";
}

// Reads the text around the root from its start, as readFrame says.
class FrameReader {
public:
    explicit FrameReader(const std::string& text) : m_text(text) {}

    std::string read(std::size_t& rootStart, std::size_t& rootEnd) {
        skip("\xEF\xBB\xBF");
        if (at("<?xml") && (m_text.size() == m_at + 5 || !isNameChar(m_text[m_at + 5]))) {
            declaration();
        }
        others();
        if (m_problem.empty() && at("<!DOCTYPE")) {
            documentType();
            others();
        }
        if (!m_problem.empty()) {
            return m_problem;
        }
        if (!at("<plist") || m_text.size() == m_at + 6 ||
            !(isSpace(m_text[m_at + 6]) || m_text[m_at + 6] == '>' || m_text[m_at + 6] == '/')) {
            return "something before <plist> that XML does not allow there";
        }
        rootStart = m_at;
        rootEnd = elementEnd();
        if (rootEnd == std::string::npos) {
            return "a <plist> that does not close";
        }
        m_at = rootEnd;
        others();
        if (m_problem.empty() && m_at != m_text.size()) {
            return "something after </plist> that XML does not allow there";
        }
        return m_problem;
    }

private:
    bool at(std::string_view text) const { return m_text.compare(m_at, text.size(), text) == 0; }

    bool skip(std::string_view text) {
        if (!at(text)) {
            return false;
        }
        m_at += text.size();
        return true;
    }

    bool space() {
        const std::size_t start = m_at;
        while (m_at < m_text.size() && isSpace(m_text[m_at])) {
            ++m_at;
        }
        return m_at > start;
    }

    bool name() {
        if (m_at >= m_text.size() || !isNameStart(m_text[m_at])) {
            return false;
        }
        while (m_at < m_text.size() && isNameChar(m_text[m_at])) {
            ++m_at;
        }
        return true;
    }

    bool literal(std::string_view& value) {
        const char quote = m_at < m_text.size() ? m_text[m_at] : '\0';
        const std::size_t end =
            quote == '"' || quote == '\'' ? m_text.find(quote, m_at + 1) : std::string::npos;
        if (end == std::string::npos) {
            return false;
        }
        value = std::string_view(m_text).substr(m_at + 1, end - m_at - 1);
        m_at = end + 1;
        return true;
    }

    void fail(const char* problem) {
        if (m_problem.empty()) {
            m_problem = problem;
        }
    }

    // White space, comments and processing instructions, up to anything else.
    void others() {
        while (m_problem.empty()) {
            if (space()) {
                continue;
            }
            if (at("<!--")) {
                comment();
            } else if (at("<?")) {
                instruction();
            } else {
                return;
            }
        }
    }

    void comment() {
        // "--" may only end a comment.
        const std::size_t dashes = m_text.find("--", m_at + 4);
        if (dashes == std::string::npos || m_text.compare(dashes, 3, "-->") != 0) {
            return fail("a malformed comment");
        }
        m_at = dashes + 3;
    }

    void instruction() {
        m_at += 2;
        const std::size_t start = m_at;
        if (!name()) {
            return fail("a malformed processing instruction");
        }
        std::string target = m_text.substr(start, m_at - start);
        for (char& c : target) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (target == "xml") {
            return fail("an XML declaration out of place");
        }
        if (skip("?>")) {
            return;
        }
        const std::size_t end = space() ? m_text.find("?>", m_at) : std::string::npos;
        if (end == std::string::npos) {
            return fail("a malformed processing instruction");
        }
        m_at = end + 2;
    }

    // 1 when `name` is there with a valid value, 0 when it is not there, -1 when it is malformed.
    int pseudoAttribute(std::string_view name, bool (*valid)(std::string_view)) {
        const std::size_t start = m_at;
        if (!space() || !skip(name)) {
            m_at = start;
            return 0;
        }
        space();
        std::string_view value;
        if (!skip("=")) {
            return -1;
        }
        space();
        return literal(value) && valid(value) ? 1 : -1;
    }

    void declaration() {
        m_at += 5;
        if (pseudoAttribute("version", isVersion) != 1 || pseudoAttribute("encoding", isEncodingName) < 0 ||
            pseudoAttribute("standalone", isYesOrNo) < 0) {
            return fail("a malformed XML declaration");
        }
        space();
        if (!skip("?>")) {
            fail("a malformed XML declaration");
        }
    }

    void documentType() {
        m_at += 9;
        std::string_view ignored;
        if (!space() || !name()) {
            return fail("a malformed document type");
        }
        if (space()) {
            if (skip("SYSTEM")) {
                if (!space() || !literal(ignored)) {
                    return fail("a malformed document type");
                }
            } else if (skip("PUBLIC")) {
                if (!space() || !literal(ignored) || !space() || !literal(ignored)) {
                    return fail("a malformed document type");
                }
            }
        }
        space();
        if (at("[")) {
            return fail("a document type with declarations of its own");
        }
        if (!skip(">")) {
            fail("a malformed document type");
        }
    }

    // Just past the end tag of the element that starts here; npos when it does not close.
    std::size_t elementEnd() const {
        int depth = 0;
        std::size_t at = m_at;
        while (at < m_text.size()) {
            if (m_text[at] != '<') {
                at = m_text.find('<', at);
                continue;
            }
            std::string_view opener;
            std::string_view closer;
            for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                                              {"<![CDATA[", "]]>"},
                                              {"<?", "?>"}}) {
                if (m_text.compare(at, open.size(), open) == 0) {
                    opener = open;
                    closer = close;
                    break;
                }
            }
            if (!closer.empty()) {
                const std::size_t end = m_text.find(closer, at + opener.size());
                at = end == std::string::npos ? end : end + closer.size();
                continue;
            }
            if (m_text.compare(at, 2, "<!") == 0) {
                return std::string::npos;
            }
            // A tag: up to its '>', which a quoted attribute value may hold too.
            const bool endTag = m_text.compare(at, 2, "</") == 0;
            char quote = '\0';
            std::size_t end = at + 1;
            for (; end < m_text.size(); ++end) {
                const char c = m_text[end];
                if (quote != '\0') {
                    quote = c == quote ? '\0' : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (end == m_text.size()) {
                return std::string::npos;
            }
            depth += endTag ? -1 : (m_text[end - 1] == '/' ? 0 : 1);
            at = end + 1;
            if (depth <= 0) {
                return at;
            }
        }
        return std::string::npos;
    }

    const std::string& m_text;
    std::size_t m_at = 0;
    std::string m_problem;
};

}  // namespace

std::string narrowed(const std::string& bytes, pugi::xml_encoding encoding) {
    std::size_t width = 0;
    bool bigEndian = false;
    switch (encoding) {
        case pugi::encoding_utf16_le:
            width = 2;
            break;
        case pugi::encoding_utf16_be:
            width = 2;
            bigEndian = true;
            break;
        case pugi::encoding_utf32_le:
            width = 4;
            break;
        case pugi::encoding_utf32_be:
            width = 4;
            bigEndian = true;
            break;
        default:
            return bytes;
    }
    std::string text;
    for (std::size_t at = 0; at + width <= bytes.size(); at += width) {
        std::uint32_t unit = 0;
        for (std::size_t k = 0; k < width; ++k) {
            unit = unit << 8 | static_cast<unsigned char>(bytes[bigEndian ? at + k : at + width - 1 - k]);
        }
        if (at == 0 && unit == 0xFEFF) {
            continue;
        }
        text += unit < 0x80 ? static_cast<char>(unit) : '\x80';
    }
    return text;
}

std::string readFrame(const std::string& text, std::size_t& rootStart, std::size_t& rootEnd) {
    return FrameReader(text).read(rootStart, rootEnd);
}

}  // namespace plugwell::plist
