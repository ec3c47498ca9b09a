// The wrap of the per-user database key: AES-128-CBC with PKCS#7 padding
// under a key derived from the wrap setting and the user database name.
// The wrap material is a setting, not a literal in the code paths: its
// defaults are the values every existing key file was written under, so a
// deployment may replace them and older files keep opening with the defaults.
#pragma once

#include <string>
#include <vector>

namespace encryption {

struct KeyWrapSettings {
    // 48 characters of standard base64, 36 bytes decoded.
    std::string encryptionKey;
    // 16 bytes.
    std::vector<unsigned char> initVector;
};

// The built-in defaults.
KeyWrapSettings defaultKeyWrapSettings();
// The values in force; the defaults until replaced.
KeyWrapSettings keyWrapSettings();
// Replaces the values in force; false, and nothing changes, for a key that
// does not decode to 36 bytes or a vector that is not 16 bytes.
bool setKeyWrapSettings(const KeyWrapSettings& settings);

// The values in force, by their names in the key-file code.
std::string encryptionKey();
std::vector<unsigned char> initVector();

// The wrap key for a user database name: the decoded setting, byte i XOR
// byte i of the text while i is below the text's length. Never logged.
std::vector<unsigned char> transform(const std::string& text);

// AES-128-CBC of the bytes under transform(userDatabaseName) and the vector
// in force; empty on failure.
std::vector<unsigned char> wrapDatabaseKey(
    const std::vector<unsigned char>& plain, const std::string& userDatabaseName);
// The reverse; false (output untouched) on a wrong key, padding or vector.
bool unwrapDatabaseKey(
    const std::vector<unsigned char>& wrapped, const std::string& userDatabaseName, std::vector<unsigned char>& plain);

// Writes the wrapped key to the file, replacing it, readable and writable by
// the user alone (0600, also when the file existed with wider rights).
bool writeWrappedKeyFile(const std::string& path, const std::vector<unsigned char>& wrapped);

} // namespace encryption
