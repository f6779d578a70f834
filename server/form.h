// The few pieces of HTTP text the instructor's pages read: the fields of a form (a POST body
// of type application/x-www-form-urlencoded, or the query of a link) and a cookie's value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "results/results.h"

namespace npserver {

// Most fields one form may hold; a form with more is not read.
inline constexpr size_t kMaxFormFields = 16;

// The fields of a form: "name=value" pairs joined by '&', '+' standing for a blank and "%HH"
// for any byte (NUL included, so a value may hold one). Nothing when the text is not such a
// form: an empty pair, a pair without '=', an empty name, a '%' without two hex digits after
// it, a name given twice, or more than kMaxFormFields fields. An empty text is an empty form.
std::optional<std::map<std::string, std::string>> decodeForm(std::string_view text);

// The value of the cookie called name in a Cookie header ("a=1; b=2"); empty when it is not
// there or is given more than once.
std::string cookieValue(std::string_view header, std::string_view name);

// The text as a form value in a link: every byte but letters, digits and "-._~" as %HH.
std::string encodeFormValue(std::string_view text);

// The pages' one escape for HTML text and values: the class results' own.
using results::escapeHtml;

}  // namespace npserver
