#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plugwell::recordjson {

// A parsed JSON value: what an install record holds. The record is the only JSON the core reads,
// and it reads it as data: nothing in it is ever run or looked up beyond the rules that check it.
class Value {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    Type type() const { return m_type; }
    bool isString() const { return m_type == Type::String; }
    // The text of a string, "" for anything else.
    const std::string& text() const { return m_text; }
    // A whole non-negative number that fits, else none.
    bool asCount(std::uint64_t& count) const;
    bool asBool(bool& value) const;
    // The members of an object or the elements of an array; empty for anything else.
    const std::vector<Value>& elements() const { return m_elements; }
    // The member of an object, or null when there is none.
    const Value& operator[](std::string_view name) const;

    static Value parse(std::string_view text);  // throws Failure(Cause::BadPackage) when malformed

private:
    friend class Parser;
    Type m_type = Type::Null;
    bool m_bool = false;
    std::string m_text;  // a string, or a number's digits
    std::vector<Value> m_elements;
    std::vector<std::string> m_names;  // of an object's members, beside m_elements
};

// A JSON string literal; invalid UTF-8 becomes U+FFFD so the output always parses.
std::string quote(std::string_view text);

}  // namespace plugwell::recordjson
