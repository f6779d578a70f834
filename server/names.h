// Students' names as people mean them: the key two names are compared by (NFC, full case
// folding, blanks collapsed), the characters no name may hold (invisible or direction-changing
// ones), and in a class anyone may join, the names that look too much like another or mix
// alphabets. All of it is ICU's: its normaliser, case folding and spoof checker.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace npserver {

// The refusals a student reads, in plain words.
inline constexpr const char* kInvisibleNameText =
    "This name holds an invisible or direction-changing character; please type it plainly.";
inline constexpr const char* kConfusableNameText =
    "This name looks too much like a name already in the class; please add your student number.";
inline constexpr const char* kMixedScriptsNameText =
    "This name mixes letters of different alphabets; please type it in one alphabet.";

// The name as shown and recorded: NFC, every run of white space (any Unicode blank) one space,
// none at either end; letters keep their case. Empty when the text is not UTF-8.
std::string shownName(std::string_view utf8);

// The key two names are one student by: the shown name in NFC after full case folding (and NFC
// again). "Eve Tabs", "eve  tabs" and "EVE TABS" have one key; so do "Zoë" typed as one
// character or as "o" and a combining diaeresis. Empty when the text is not UTF-8.
std::string nameKey(std::string_view utf8);

// Whether the name holds a character that shows nothing or changes the direction of the text:
// zero-width spaces and joiners, the byte order mark, the soft hyphen, the word joiner, the
// bidirectional controls and marks, and every other default-ignorable or format character.
bool hasInvisibleCharacter(std::string_view utf8);

// The checks of a class anyone may join: a new name must not be confusable with a name already
// in it, nor mix scripts beyond ICU's moderately restrictive level. One checker is opened once
// and kept; the skeletons of the class's names are kept beside it.
class OpenClassNames {
  public:
    OpenClassNames();
    ~OpenClassNames();
    OpenClassNames(const OpenClassNames&) = delete;
    OpenClassNames& operator=(const OpenClassNames&) = delete;

    // A name now in the class (recorded in a folder, or just let in).
    void add(std::string_view shown);
    // Why this name may not join, or empty when it may. A name with the key of one already in
    // the class is that student and never refused here.
    std::string refusal(std::string_view shown) const;
    // Whether the name stays within the moderately restrictive level (one script, or Latin with
    // one of the Han-based sets, or Latin with one other script that is not Cyrillic or Greek).
    bool withinRestrictionLevel(std::string_view shown) const;

  private:
    std::vector<std::string> skeletons(std::string_view shown) const;
    struct Checker;
    std::unique_ptr<Checker> checker_;
    struct Known;
    std::unique_ptr<Known> known_;
};

}  // namespace npserver
