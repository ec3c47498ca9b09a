// The per-user database key file: the key's base64 text wrapped with
// AES-128-CBC under the wrap settings and the user database name. Written
// through a temporary file and a rename, readable by the user alone.
#pragma once

#include <string>
#include <vector>

namespace databasekey {

enum class ReadStatus {
    Ok,
    // No key file at all, or a file that holds no valid key: the database
    // cannot be opened and is made anew.
    Missing,
    Invalid,
    // A read that failed for a passing reason (busy file, I/O error): the
    // database is kept and the sign-in fails for now.
    Unavailable,
};

struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    std::vector<unsigned char> key;
};

// The folder of a user database: databasePath + separator + name + separator,
// or "" when the database path is empty.
std::string folderFor(const std::string& databasePath, const std::string& userDatabaseName);

ReadResult readKey(const std::string& databasePath, const std::string& userDatabaseName);
// The new key; empty when it could not be made or kept.
std::vector<unsigned char> createKey(const std::string& databasePath, const std::string& userDatabaseName);

constexpr const char* kKeyFileName = "temp_index_v2.tmp";
constexpr const char* kLegacyKeyFileName = "temp_index.tmp";

} // namespace databasekey
