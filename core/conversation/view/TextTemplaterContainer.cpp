#include "core/conversation/view/TextTemplaterContainer.h"

TextTemplaterContainer::TextTemplaterContainer(Loader loader)
    : mTemplateLoader(std::move(loader))
{
}

void TextTemplaterContainer::add(const std::string& key, const std::string& text)
{
    mTemplaterMap.erase(key);
    mTemplaterMap.emplace(key, TextTemplater(text));
}

const TextTemplater* TextTemplaterContainer::find(const std::string& name, const std::string& extension)
{
    const std::string key = name + extension;
    auto found = mTemplaterMap.find(key);
    if (found == mTemplaterMap.end()) {
        if (!mTemplateLoader) {
            return nullptr;
        }
        found = mTemplaterMap.emplace(key, TextTemplater(mTemplateLoader(name, extension))).first;
    }
    return &found->second;
}

std::string TextTemplaterContainer::getTemplate(const std::string& name, const std::string& extension)
{
    const TextTemplater* templater = find(name, extension);
    return templater ? templater->getTemplate() : std::string();
}
