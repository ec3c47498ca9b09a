// Placeholder templates: "{{name}}" takes a value HTML-escaped, "{{name:raw}}"
// takes it unchanged, and "{{0}}", "{{1}}" take arguments by position.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// One piece of a parsed template: literal text followed by a placeholder
// (none when `name` is empty, as for the text after the last placeholder).
struct MarkerEntry {
    std::string literal;
    std::string name;
    bool raw = false;

    bool operator==(const MarkerEntry&) const = default;
};

class TextTemplater {
public:
    // Parses the template once; the text itself is kept unchanged.
    explicit TextTemplater(const std::string& templateText);

    // Named filling: the first pair of equal name gives the value; a name
    // that no pair has is written back as "{{name}}".
    std::string execute(const std::vector<std::pair<std::string, std::string>>& values) const;
    std::string execute(const std::map<std::string, std::string>& values) const;
    // Positional filling: "{{n}}" takes arguments[n] unchanged; any other n
    // inserts nothing and is reported as an assertion.
    std::string execute(const std::vector<std::string>& arguments) const;

    const std::string& getTemplate() const { return m_template; }
    const std::vector<MarkerEntry>& getEntries() const { return m_entries; }

private:
    template <typename Lookup> std::string fill(const Lookup& lookup) const;

    std::string m_template;
    std::vector<MarkerEntry> m_entries;
};
