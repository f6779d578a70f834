// The class codes of the class without a platform: a code for each name of the class list,
// which the student types in place of the name. A code is 10 letters of an alphabet with no
// letter that reads like another or like a digit (45 random bits), shown in groups as
// "KXWR-TMPQ-HJ". Only a keyed hash of each code is kept (HMAC-SHA256 with the server's key),
// so that a typed code finds its student in one lookup and the file holds no code in the clear.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace npserver {

// The files in the data folder; their leading dots keep them apart from the students' folders.
inline constexpr const char* kServerKeyName = ".server-key";    // 32 random bytes, mode 0600
inline constexpr const char* kClassCodesName = ".class-codes";  // "<hash hex> <name>" lines
inline constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr size_t kCodeLetters = 10;

// A typed code as it is hashed: upper case, blanks and dashes dropped. Empty when what is left
// is not kCodeLetters letters of the alphabet.
std::string normaliseCode(std::string_view typed);
// A code as a slip shows it: "KXWR-TMPQ-HJ".
std::string shownCode(std::string_view code);

// One student's new code, as the sheet and the CSV show it.
struct NewCode {
    std::string name, code;  // the code as shownCode gives it
};

class ClassCodes {
  public:
    // The codes of the data folder; none when it has no codes file. The server's key is read
    // when there is one; it is made only when codes are first made.
    explicit ClassCodes(std::filesystem::path dataDir);
    // Reads the files again; an error text, empty when they could be read (or are absent).
    std::string load();
    // The name whose code this is; nothing for a wrong or revoked code.
    std::optional<std::string> find(std::string_view typed) const;
    // New codes for these names, every old code revoked; the error text when they could not
    // be made or written (the old codes then stay).
    std::optional<std::vector<NewCode>> make(const std::vector<std::string>& names,
                                             std::string& error);
    // Revokes the name's code; an error text, empty when done (or when it had none).
    std::string revoke(const std::string& name);
    // The names that have a code now.
    std::vector<std::string> names() const;
    bool empty() const { return byHash_.empty(); }

  private:
    std::string hash(std::string_view code) const;
    std::string save(const std::map<std::string, std::string>& codes) const;
    std::string ensureKey();

    std::filesystem::path dataDir_;
    std::string key_;                            // the server's key, when read
    std::map<std::string, std::string> byHash_;  // hash (hex) -> name
};

// The sheet's CSV: UTF-8 with a byte order mark, "name,code" and one row per code.
std::string codesCsv(const std::vector<NewCode>& codes);

}  // namespace npserver
