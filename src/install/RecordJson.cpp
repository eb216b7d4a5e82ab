#include "install/RecordJson.h"

#include "platform/Failure.h"
#include "platform/Text.h"

namespace plugwell::recordjson {

namespace {

// Deeper nesting than a record ever has is refused rather than followed.
constexpr int kDeepest = 16;

[[noreturn]] void malformed(const std::string& what) {
    throw Failure(Cause::BadPackage, "The install record is not valid JSON: " + what + ".");
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    Value document() {
        Value value = parseValue(0);
        skipBlanks();
        if (m_at != m_text.size()) {
            malformed("text follows the value");
        }
        return value;
    }

private:
    void skipBlanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\r' ||
                                        m_text[m_at] == '\t')) {
            ++m_at;
        }
    }

    bool take(char c) {
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (!take(c)) {
            malformed(std::string("'") + c + "' expected at offset " + std::to_string(m_at));
        }
    }

    bool literal(std::string_view word) {
        if (m_text.substr(m_at, word.size()) == word) {
            m_at += word.size();
            return true;
        }
        return false;
    }

    std::uint32_t hex4() {
        if (m_at + 4 > m_text.size()) {
            malformed("a \\u escape is cut short");
        }
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                malformed("a \\u escape holds a character that is not hexadecimal");
            }
        }
        return code;
    }

    std::string string() {
        expect('"');
        std::string out;
        while (true) {
            if (m_at >= m_text.size()) {
                malformed("a string is not closed");
            }
            const char c = m_text[m_at++];
            if (c == '"') {
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                malformed("a string holds a control character");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size()) {
                malformed("a string is not closed");
            }
            switch (const char e = m_text[m_at++]) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t code = hex4();
                    if (code >= 0xD800 && code < 0xDC00 && literal("\\u")) {
                        const std::uint32_t low = hex4();
                        if (low < 0xDC00 || low >= 0xE000) {
                            malformed("a surrogate pair is broken");
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xD800 && code < 0xE000) {
                        malformed("a surrogate pair is broken");
                    }
                    appendUtf8(out, code);
                    break;
                }
                default:
                    malformed("a string holds an unknown escape");
            }
        }
    }

    Value parseValue(int depth) {
        if (depth > kDeepest) {
            malformed("it is nested too deep");
        }
        skipBlanks();
        if (m_at >= m_text.size()) {
            malformed("a value is missing");
        }
        Value value;
        const char c = m_text[m_at];
        if (c == '{') {
            ++m_at;
            value.m_type = Value::Type::Object;
            if (take('}')) {
                return value;
            }
            do {
                skipBlanks();
                value.m_names.push_back(string());
                expect(':');
                value.m_elements.push_back(parseValue(depth + 1));
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            ++m_at;
            value.m_type = Value::Type::Array;
            if (take(']')) {
                return value;
            }
            do {
                value.m_elements.push_back(parseValue(depth + 1));
            } while (take(','));
            expect(']');
        } else if (c == '"') {
            value.m_type = Value::Type::String;
            value.m_text = string();
        } else if (literal("true") || literal("false")) {
            value.m_type = Value::Type::Bool;
            value.m_bool = c == 't';
        } else if (literal("null")) {
            value.m_type = Value::Type::Null;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            value.m_type = Value::Type::Number;
            const std::size_t start = m_at;
            while (m_at < m_text.size() &&
                   (std::string_view("+-.eE0123456789").find(m_text[m_at]) != std::string_view::npos)) {
                ++m_at;
            }
            value.m_text = std::string(m_text.substr(start, m_at - start));
        } else {
            malformed("an unexpected character at offset " + std::to_string(m_at));
        }
        return value;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

Value Value::parse(std::string_view text) {
    return Parser(text).document();
}

bool Value::asCount(std::uint64_t& count) const {
    if (m_type != Type::Number || m_text.empty() || m_text.size() > 19) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char c : m_text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    count = value;
    return true;
}

bool Value::asBool(bool& value) const {
    if (m_type != Type::Bool) {
        return false;
    }
    value = m_bool;
    return true;
}

const Value& Value::operator[](std::string_view name) const {
    static const Value none;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == name) {
            return m_elements[i];
        }
    }
    return none;
}

std::string quote(std::string_view text) {
    return jsonQuoted(text);
}

}  // namespace plugwell::recordjson
