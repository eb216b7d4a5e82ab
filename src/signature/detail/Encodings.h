#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/asn1.h>

namespace plugwell::signature {

// The bytes base64 text stands for, white space ignored; none when it is empty or not base64.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view encoded);
// The base64 of `data` on one line.
std::string encodeBase64Line(const std::vector<unsigned char>& data);

// An ASN.1 time in seconds since the epoch; none when it cannot be read.
std::optional<std::time_t> epochSeconds(const ASN1_TIME* time);
// An ASN.1 time in ISO 8601 UTC, e.g. "2014-05-14T19:33:01Z"; empty when it cannot be read.
std::string isoTime(const ASN1_TIME* time);

}  // namespace plugwell::signature
