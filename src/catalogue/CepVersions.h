#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plugwell {

// The CEP version a host version runs ("11", "6.1"); none when the table cannot tell: a product it
// has no rows for, a version older than its first row, or a release the documents leave blank.
// A version newer than the table's last row runs the newest CEP the table lists for the product.
std::optional<std::string> cepVersionOf(std::string_view hostCode, std::string_view hostVersion);

// The first version of the host that runs CEP `cepMajor` or later; none when the table names none.
std::optional<std::string> firstHostVersionWithCep(std::string_view hostCode, int cepMajor);

// The major number of a CEP or CSXS version ("11.0" is 11); none when the text holds none.
std::optional<int> cepMajor(std::string_view version);

}  // namespace plugwell
