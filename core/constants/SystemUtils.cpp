#include "core/constants/SystemUtils.h"

#include <cstddef>
#include <string_view>

namespace SystemUtils {

namespace {

// Splits at every occurrence of the separator, keeping empty pieces.
std::vector<std::string_view> splitAll(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = asciiLower(c);
    }
    return out;
}

std::size_t findIgnoringCase(std::string_view text, std::string_view needle)
{
    if (needle.size() > text.size()) {
        return std::string_view::npos;
    }
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < needle.size() && asciiLower(text[i + j]) == asciiLower(needle[j])) {
            ++j;
        }
        if (j == needle.size()) {
            return i;
        }
    }
    return std::string_view::npos;
}

// A value that ends with a start switch appended by the launcher is cut
// before it and lower-cased; others stay as they are.
std::string cleanParameterValue(std::string_view value)
{
    for (const std::string& prefix : {std::string(" "), std::string("%20")}) {
        const std::size_t at = findIgnoringCase(value, prefix + startInstanceArgumentName);
        if (at != std::string_view::npos) {
            return asciiLower(value.substr(0, at));
        }
    }
    return std::string(value);
}

} // namespace

CommandLineParser& CommandLineParser::Instance()
{
    static CommandLineParser instance;
    return instance;
}

std::vector<int> CommandLineParser::parse(int argc, const char* const* argv)
{
    std::vector<int> taken;
    if (argv == nullptr) {
        return taken;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr || argv[i][0] != '/') {
            continue;
        }
        const std::vector<std::string_view> pieces = splitAll(argv[i], '=');
        if (pieces.size() != 2) {
            continue;
        }
        m_args.try_emplace(std::string(pieces[0]), std::string(pieces[1]));
        taken.push_back(i);
    }
    return taken;
}

std::string CommandLineParser::getValue(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_args.find(name);
    return it == m_args.end() ? std::string() : it->second;
}

std::map<std::string, std::string> CommandLineParser::getArgs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_args;
}

std::string CommandLineParser::getGoltryUrl() const
{
    return getValue(goltryUrlArgumentName);
}

std::string getTeliqLogName()
{
    std::string name = CommandLineParser::Instance().getValue(logFileArgumentName);
    return name.empty() ? teliqLogName : name;
}

std::string getPartFileName(std::uint64_t part)
{
    const std::string name = getTeliqLogName();
    if (part == 0) {
        return name;
    }
    return name.substr(0, name.find(".txt")) + std::to_string(part) + ".txt";
}

std::vector<std::string> getTeliqLogParts()
{
    return {getPartFileName(0), getPartFileName(1)};
}

std::vector<std::string> getLastRunTeliqLogParts()
{
    std::vector<std::string> parts = getTeliqLogParts();
    for (std::string& part : parts) {
        part.insert(0, "last_run_");
    }
    return parts;
}

std::optional<ProtocolLink> parseProtocolUri(const std::string& text)
{
    if (text.find(protocolUriArgumentName) == std::string::npos) {
        return std::nullopt;
    }
    // The marker and the one separator character after it.
    const std::size_t prefixLength = protocolUriArgumentName.size() + 1;
    const std::string_view link = text.size() > prefixLength ? std::string_view(text).substr(prefixLength) : "";

    const std::size_t schemeEnd = link.find(forwardSlash);
    if (schemeEnd == std::string_view::npos || link.substr(0, schemeEnd) != norvaneTeliqSchemeName) {
        return std::nullopt;
    }
    const std::vector<std::string_view> halves = splitAll(link, '?');
    if (halves.size() != 2 || halves[0].empty()) {
        return std::nullopt;
    }

    ProtocolLink result;
    result.command = std::string(halves[0].substr(schemeEnd + forwardSlash.size()));
    for (std::string_view piece : splitAll(halves[1], '&')) {
        const std::vector<std::string_view> pair = splitAll(piece, '=');
        if (pair.size() != 2 || pair[0].empty()) {
            continue;
        }
        result.parameters.try_emplace(std::string(pair[0]), cleanParameterValue(pair[1]));
    }
    return result;
}

} // namespace SystemUtils
