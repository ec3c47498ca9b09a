// The template half of IResourceLoader: script templates registered once
// (the first table wins), HTML templates registered or loaded through
// loadTemplate on first use. Must be owned by a shared pointer: the HTML
// container's loader holds the resource loader weakly.
#pragma once

#include "core/conversation/view/IResourceLoader.h"

#include <memory>

class TextTemplaterContainer;

class ResourceLoaderBase : public IResourceLoader {
public:
    ResourceLoaderBase();
    ~ResourceLoaderBase() override;

    void setJavascriptTemplates(const TemplateMap& templates) override;
    std::string executeJavascriptTemplate(
        const std::vector<std::string>& values, const std::string& name, const std::string& extension) override;
    void addHtmlTemplate(const std::string& key, const std::string& text) override;
    void addHtmlTemplates(const TemplateMap& templates) override;
    std::string executeHtmlTemplate(
        const TemplateValues& values, const std::string& name, const std::string& extension) override;
    std::string getHtmlTemplate(const std::string& name, const std::string& extension) override;

private:
    TextTemplaterContainer& buildHtmlTemplater();

    std::shared_ptr<TextTemplaterContainer> mJavascriptTemplaterContainer;
    std::shared_ptr<TextTemplaterContainer> mHtmlTemplaterContainer;
};
