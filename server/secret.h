// The instructor's secret: made from the kernel's random numbers, shown once, and kept only as
// a yescrypt hash in a file of its own that no one else may read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace npserver {

// A new secret: 128 random bits as 32 lower-case hex digits. Empty when the kernel gives none.
std::string newInstructorSecret();

// Fills out with size bytes from the kernel's random source; false when it gives none.
bool randomBytes(unsigned char* out, std::size_t size);

// The secret's yescrypt hash ("$y$..."), with a fresh salt. Empty when it cannot be made.
std::string hashSecret(std::string_view secret);

// Whether typed is the secret of this hash; the comparison takes the same time wherever the
// two differ. A typed text with surrounding blanks is taken without them.
bool secretMatches(std::string_view typed, const std::string& hash);

// Writes the hash to file, mode 0600, in place at once: written in full under a new name in
// the same folder, then renamed over the old. Run as root, the file is given to the owner of
// its folder (the service's user owns the service's), so the service can still read it. The
// error's text, empty when it is stored.
std::string storeHash(const std::string& file, const std::string& hash);

// Writes a new secret into file, one line, replacing what it held: the file is made, mode
// 0600, when it is missing; one that exists must be a plain file (never a link) that neither
// its group nor anyone else may read. Its owner stays, so a file root made for the service
// (mode 0620, group the service's) is one the service writes and only root reads. The
// error's text, empty when it is written.
std::string writeSecretFile(const std::string& file, std::string_view secret);

// The hash held in file: a plain file (never a link), one line. Nothing when there is none or
// it cannot be read.
std::optional<std::string> readHash(const std::string& file);

// What the server shows on its standard output when it has made a secret.
std::string secretAnnouncement(std::string_view secret);
// What it shows instead when the secret went into a file.
std::string secretFileAnnouncement(const std::string& file);

}  // namespace npserver
