// The instructor's form fields and cookies: what a browser sends is read exactly, and anything
// that is not exactly a form is refused whole.
#include "form.h"

#include <gtest/gtest.h>

namespace npserver {
namespace {

using Fields = std::map<std::string, std::string>;

TEST(FormDecoding, ReadsWhatBrowsersSendAndRefusesTheRest) {
    struct Case {
        std::string text;
        std::optional<Fields> fields;
    };
    const std::vector<Case> cases = {
        {"", Fields{}},
        {"secret=abc", Fields{{"secret", "abc"}}},
        {"csrf=0f&session=12", Fields{{"csrf", "0f"}, {"session", "12"}}},
        {"a=", Fields{{"a", ""}}},
        {"a=x+y", Fields{{"a", "x y"}}},
        {"a=%2B%26%3D", Fields{{"a", "+&="}}},
        {"a=%2e%2E%2f", Fields{{"a", "../"}}},
        {"a=%252e", Fields{{"a", "%2e"}}},  // decoded once, never twice
        {"a=%00", Fields{{"a", std::string(1, '\0')}}},
        {"a=%C3%A9", Fields{{"a", "\xC3\xA9"}}},
        {"na%6De=v", Fields{{"name", "v"}}},
        {"a=b=c", Fields{{"a", "b=c"}}},
        {"a", std::nullopt},
        {"=v", std::nullopt},
        {"a=1&", std::nullopt},
        {"&a=1", std::nullopt},
        {"a=1&&b=2", std::nullopt},
        {"a=1&a=2", std::nullopt},
        {"a=%", std::nullopt},
        {"a=%4", std::nullopt},
        {"a=%zz", std::nullopt},
        {"a=%4g", std::nullopt},
        {"a=1&b", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeForm(c.text), c.fields) << c.text;
}

TEST(FormDecoding, HoldsAFewFieldsAtMost) {
    std::string text;
    for (size_t i = 0; i < kMaxFormFields; ++i) text += (i ? "&f" : "f") + std::to_string(i) + "=x";
    ASSERT_TRUE(decodeForm(text));
    EXPECT_EQ(decodeForm(text)->size(), kMaxFormFields);
    EXPECT_FALSE(decodeForm(text + "&one=more"));
}

TEST(FormDecoding, AnEncodedValueComesBackAsItWas) {
    for (const std::string& value :
         {std::string("Ann-0123abcd"), std::string("2024-01-02_03-04-05_1"),
          std::string("a b+c&d=e"), std::string("../%2e\\/"), std::string("\xC3\xA9\x01", 3),
          std::string("x\0y", 3)}) {
        const std::string encoded = encodeFormValue(value);
        EXPECT_EQ(encoded.find_first_of("&=+ /\\"), std::string::npos) << encoded;
        EXPECT_EQ(decodeForm("v=" + encoded), (Fields{{"v", value}})) << encoded;
    }
}

TEST(Cookies, TheNamedCookieOnlyAndOnlyOnce) {
    struct Case {
        std::string header, value;
    };
    const std::vector<Case> cases = {
        {"npsuite_instructor=abc", "abc"},
        {"a=1; npsuite_instructor=abc; b=2", "abc"},
        {"a=1;npsuite_instructor=abc", "abc"},
        {"npsuite_instructor=", ""},
        {"", ""},
        {"other=abc", ""},
        {"xnpsuite_instructor=abc", ""},
        {"npsuite_instructorx=abc", ""},
        {"npsuite_instructor", ""},
        {"npsuite_instructor=abc; npsuite_instructor=def", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cookieValue(c.header, "npsuite_instructor"), c.value) << c.header;
}

TEST(HtmlText, EveryMarkupCharacterIsEscaped) {
    EXPECT_EQ(escapeHtml(R"(<a href="x" onclick='y'>&amp;</a>)"),
              "&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
    EXPECT_EQ(escapeHtml("PAT QUINLANDER"), "PAT QUINLANDER");
}

}  // namespace
}  // namespace npserver
