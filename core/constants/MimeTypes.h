// File-type tables: the MIME type under which the client labels a file, by
// the extension of its name, and the lists of launchable and blocked types.
// Built once at start-up and read-only afterwards; any thread may read them.
// The lookups themselves live with the MIME utilities of the runtime.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace MimeUtils {

namespace detail {
std::map<std::string, std::string> buildExtensionMap();
std::vector<std::string> buildInvalidFileTypes();
} // namespace detail

// Inline, so that a constant of another unit built at start-up from these
// tables always finds them built (they come from constant data).

// The type of every name whose extension is unknown or missing.
inline const std::string DEFAULT_MIME_TYPE = "text/plain";

// Extension (lower case, with its leading dot) to MIME type. Types keep their
// letter case ("Application/xml" differs from "application/xml").
inline const std::map<std::string, std::string> FILE_EXTENSION_TO_MIME = detail::buildExtensionMap();

// Extensions of files opened directly rather than revealed: none.
inline const std::vector<std::string> launchFileTypes;

// Extensions of files that may run code when opened, in list order.
inline const std::vector<std::string> invalidFileTypes = detail::buildInvalidFileTypes();

} // namespace MimeUtils
