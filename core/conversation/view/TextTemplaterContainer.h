// Parsed templates by key (name followed by extension), each parsed once
// when it enters the map. A container with a loader asks it on a miss and
// keeps the answer, even an empty one.
#pragma once

#include "core/richtext/TextTemplater.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TextTemplaterContainer {
public:
    using Loader = std::function<std::string(const std::string& name, const std::string& extension)>;

    explicit TextTemplaterContainer(Loader loader = {});

    // Replaces any entry of that key.
    void add(const std::string& key, const std::string& text);

    // Empty text for a template that is neither held nor loadable.
    template <typename Values>
    std::string execute(const Values& values, const std::string& name, const std::string& extension)
    {
        const TextTemplater* templater = find(name, extension);
        return templater ? templater->execute(values) : std::string();
    }
    std::string getTemplate(const std::string& name, const std::string& extension);

private:
    const TextTemplater* find(const std::string& name, const std::string& extension);

    std::map<std::string, TextTemplater> mTemplaterMap;
    Loader mTemplateLoader;
};
