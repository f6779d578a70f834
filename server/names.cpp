// Names by ICU: the normaliser and case folding for the key, the character properties for the
// invisible ones, and the spoof checker's skeletons and restriction level for an open class.
#include "names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>

#include <map>
#include <optional>
#include <set>

namespace npserver {

namespace {

// The text as UTF-16, or nothing when it is not well-formed UTF-8.
std::optional<icu::UnicodeString> fromUtf8(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString nfc(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out = n->normalize(text, status);
    return U_FAILURE(status) ? text : out;
}

// Runs of white space as one space, none at the ends.
icu::UnicodeString collapseBlanks(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    bool blank = false;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (u_isUWhiteSpace(c)) {
            blank = true;
            continue;
        }
        if (blank && !out.isEmpty()) out.append(static_cast<UChar>(' '));
        blank = false;
        out.append(c);
    }
    return out;
}

std::optional<icu::UnicodeString> shown16(std::string_view utf8) {
    std::optional<icu::UnicodeString> text = fromUtf8(utf8);
    if (!text) return {};
    return collapseBlanks(nfc(*text));
}

std::optional<icu::UnicodeString> key16(std::string_view utf8) {
    std::optional<icu::UnicodeString> text = shown16(utf8);
    if (!text) return {};
    text->foldCase(U_FOLD_CASE_DEFAULT);
    return nfc(*text);
}

bool isInvisible(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_charType(c) == U_FORMAT_CHAR || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

}  // namespace

std::string shownName(std::string_view utf8) {
    const std::optional<icu::UnicodeString> text = shown16(utf8);
    return text ? toUtf8(*text) : std::string();
}

std::string nameKey(std::string_view utf8) {
    const std::optional<icu::UnicodeString> text = key16(utf8);
    return text ? toUtf8(*text) : std::string();
}

bool hasInvisibleCharacter(std::string_view utf8) {
    const std::optional<icu::UnicodeString> text = fromUtf8(utf8);
    if (!text) return true;
    for (int32_t i = 0; i < text->length();) {
        const UChar32 c = text->char32At(i);
        if (isInvisible(c)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

struct OpenClassNames::Checker {
    USpoofChecker* confusable = nullptr;   // skeletons
    USpoofChecker* restriction = nullptr;  // the restriction level alone
    ~Checker() {
        if (confusable) uspoof_close(confusable);
        if (restriction) uspoof_close(restriction);
    }
};

struct OpenClassNames::Known {
    std::set<std::string> keys;
    std::map<std::string, std::set<std::string>> keysBySkeleton;
};

OpenClassNames::OpenClassNames()
    : checker_(std::make_unique<Checker>()), known_(std::make_unique<Known>()) {
    UErrorCode status = U_ZERO_ERROR;
    checker_->confusable = uspoof_open(&status);
    if (U_SUCCESS(status)) uspoof_setChecks(checker_->confusable, USPOOF_CONFUSABLE, &status);
    status = U_ZERO_ERROR;
    checker_->restriction = uspoof_open(&status);
    if (U_SUCCESS(status)) {
        uspoof_setChecks(checker_->restriction, USPOOF_RESTRICTION_LEVEL, &status);
        uspoof_setRestrictionLevel(checker_->restriction, USPOOF_MODERATELY_RESTRICTIVE);
    }
}

OpenClassNames::~OpenClassNames() = default;

// The skeletons of the name as shown and of its key: "BiII" and "Bill" meet in the first,
// a Cyrillic "ЕVE" and "eve" in the second.
std::vector<std::string> OpenClassNames::skeletons(std::string_view shown) const {
    std::vector<std::string> out;
    if (!checker_->confusable) return out;
    for (const std::optional<icu::UnicodeString>& text : {shown16(shown), key16(shown)}) {
        if (!text) continue;
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString skeleton;
        uspoof_getSkeletonUnicodeString(checker_->confusable, 0, *text, skeleton, &status);
        if (U_SUCCESS(status)) out.push_back(toUtf8(skeleton));
    }
    return out;
}

void OpenClassNames::add(std::string_view shown) {
    const std::string key = nameKey(shown);
    if (key.empty() || !known_->keys.insert(key).second) return;
    for (const std::string& s : skeletons(shown)) known_->keysBySkeleton[s].insert(key);
}

bool OpenClassNames::withinRestrictionLevel(std::string_view shown) const {
    const std::optional<icu::UnicodeString> text = shown16(shown);
    if (!text || !checker_->restriction) return false;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t failed =
        uspoof_check2UnicodeString(checker_->restriction, *text, nullptr, &status);
    return U_SUCCESS(status) && (failed & USPOOF_RESTRICTION_LEVEL) == 0;
}

std::string OpenClassNames::refusal(std::string_view shown) const {
    const std::string key = nameKey(shown);
    if (known_->keys.contains(key)) return {};
    for (const std::string& s : skeletons(shown)) {
        const auto found = known_->keysBySkeleton.find(s);
        if (found == known_->keysBySkeleton.end()) continue;
        for (const std::string& other : found->second)
            if (other != key) return kConfusableNameText;
    }
    if (!withinRestrictionLevel(shown)) return kMixedScriptsNameText;
    return {};
}

}  // namespace npserver
