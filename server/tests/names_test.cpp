// Names by ICU: the key that makes one student of names typed differently, the characters no
// name may hold, and an open class's refusal of confusable and mixed-script names.
#include "names.h"

#include <gtest/gtest.h>

#include "students.h"

namespace npserver {
namespace {

TEST(NameKey, NamesThatMeanOneStudentShareAKeyAndOthersDoNot) {
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"Eve Tabs", "eve tabs", true},
        {"Eve Tabs", "EVE  TABS", true},
        {"Eve Tabs", "Eve\u00A0Tabs", true},        // no-break space
        {"Eve Tabs", "Eve\u3000\u2003Tabs", true},  // ideographic and em spaces
        {"Zo\u00EB", "Zoe\u0308", true},            // NFC against NFD
        {"\u00C5ngstr\u00F6m", "A\u030Angstro\u0308m", true},
        {"Stra\u00DFe", "STRASSE", true},  // full case folding: ß is ss
        {"\u039F\u03B4\u03C5\u03C3\u03C3\u03B5\u03CD\u03C2",
         "\u03BF\u03B4\u03C5\u03C3\u03C3\u03B5\u03CD\u03C3", true},  // final sigma
        {"\u041D\u0430\u0442\u0430\u043B\u044C\u044F", "\u043D\u0410\u0422\u0410\u041B\u042C\u042F",
         true},
        {"Ann", "Anne", false},
        {"Zo\u00EB", "Zoe", false},
        {"Eve Tabs", "EveTabs", false},
        {"Ann", "\u0410nn", false},  // Cyrillic А is another letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_FALSE(nameKey(c.a).empty());
        EXPECT_EQ(nameKey(c.a) == nameKey(c.b), c.same);
        // One key, one folder hash; the readable part keeps the name's own letters.
        const std::string fa = folderNameFor(c.a), fb = folderNameFor(c.b);
        EXPECT_EQ(fa.substr(fa.size() - 16) == fb.substr(fb.size() - 16), c.same);
    }
    EXPECT_EQ(shownName("  eve \t tabs "), "eve tabs");
    EXPECT_EQ(shownName("Zoe\u0308"), "Zo\u00EB");
    EXPECT_EQ(nameKey("\xff"), "");
}

TEST(InvisibleCharacters, AreFoundAndOrdinaryNamesPass) {
    const std::vector<std::string> refused = {
        "Ann\u200B",         // zero-width space
        "An\u200Dn",         // zero-width joiner
        "An\u200Cn",         // zero-width non-joiner
        "\uFEFFAnn",         // byte order mark
        "An\u00ADn",         // soft hyphen
        "An\u2060n",         // word joiner
        "Ann\u202Egnp.exe",  // right-to-left override
        "\u202AAnn\u202C",   // embedding and pop
        "\u2066Ann\u2069",   // isolates
        "Ann\u200E",         // left-to-right mark
        "Ann\u200F",         // right-to-left mark
        "Ann\u061C",         // Arabic letter mark
        "Ann\u034F",         // combining grapheme joiner (default-ignorable)
        "Ann\u115F",         // Hangul filler (default-ignorable)
        "Ann\uFE0F",         // variation selector
        "Ann\U000E0041",     // tag character
    };
    for (const std::string& name : refused) EXPECT_TRUE(hasInvisibleCharacter(name)) << name;
    const std::vector<std::string> passed = {"Zo\u00EB \u00C5ngstr\u00F6m-\u0141ukasz",
                                             "Jos\u00E9 M\u00FCller",
                                             "\u674E\u5C0F\u9F99",
                                             "\u041D\u0430\u0442\u0430\u043B\u044C\u044F",
                                             "Mary-Jane O'Neil",
                                             "20231234",
                                             "\u05D3\u05D5\u05D3 \u05DB\u05D4\u05DF",
                                             "\u0645\u062D\u0645\u062F",
                                             "\u5C71\u7530 \u306F\u306A\u3053",
                                             "Nguy\u1EC5n V\u0103n An"};
    for (const std::string& name : passed) EXPECT_FALSE(hasInvisibleCharacter(name)) << name;
}

TEST(OpenClassNames, RefusesConfusablesAndMixedScriptsButNotOrdinaryNames) {
    OpenClassNames names;
    for (const char* n : {"Bill Lee", "eve", "Paypal Smith"}) names.add(n);
    struct Case {
        std::string name, refusal;
    };
    const std::vector<Case> cases = {
        // The students already in, however typed: they are themselves.
        {"bill lee", ""},
        {"EVE", ""},
        // Looks like one of them, but is another key.
        {"BiII Lee", kConfusableNameText},  // capital I for l
        {"BilI Lee", kConfusableNameText},
        {"\u0435ve", kConfusableNameText},  // Cyrillic е, and all of it one script besides
        {"P\u0430ypal Smith", kConfusableNameText},  // Cyrillic а among Latin
        // Mixes alphabets beyond the moderately restrictive level, like nobody in the class.
        {"J\u043Ehn Doe", kMixedScriptsNameText},    // Cyrillic о in a Latin name
        {"\u0391lex Smith", kMixedScriptsNameText},  // Greek Alpha
        // Ordinary names of many languages pass.
        {"Zo\u00EB \u00C5ngstr\u00F6m-\u0141ukasz", ""},
        {"Jos\u00E9 M\u00FCller", ""},
        {"\u674E\u5C0F\u9F99", ""},
        {"\u041D\u0430\u0442\u0430\u043B\u044C\u044F", ""},
        {"\u5C71\u7530 \u306F\u306A\u3053", ""},  // Han with Hiragana: Japanese
        {"\u0645\u062D\u0645\u062F", ""},
        {"Ann 2023", ""},
        {"Bill Leigh", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(names.refusal(c.name), c.refusal) << c.name;
}

}  // namespace
}  // namespace npserver
