// The relative address of a REST request: a base path and an ordered list of
// query parameters.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace UriUtils {

class UrlParameters {
public:
    explicit UrlParameters(std::string base)
        : m_base(std::move(base))
    {
    }

    void add(const std::string& key, const std::string& value) { m_parameters.emplace_back(key, value); }
    void add(const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        m_parameters.insert(m_parameters.end(), pairs.begin(), pairs.end());
    }
    // Any other value is written as the default stream insertion writes it.
    template <class T> void add(const std::string& key, const T& value)
    {
        std::ostringstream text;
        text << value;
        m_parameters.emplace_back(key, text.str());
    }

    // The base followed by "?key=value&key=value...". Values are
    // percent-encoded, so a value can never end its parameter or add another;
    // letters, digits, "-._~" and ",:@/" stay as they are.
    std::string toString() const;

private:
    std::vector<std::pair<std::string, std::string>> m_parameters;
    std::string m_base;
};

} // namespace UriUtils
