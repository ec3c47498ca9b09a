#include "core/conversation/view/ResourceLoaderBase.h"

#include "core/conversation/view/TextTemplaterContainer.h"
#include "core/runtime/TeliqAssert.h"

ResourceLoaderBase::ResourceLoaderBase() = default;

ResourceLoaderBase::~ResourceLoaderBase() = default;

void ResourceLoaderBase::setJavascriptTemplates(const TemplateMap& templates)
{
    // Every web-view driver registers the same table; the first one stands.
    if (mJavascriptTemplaterContainer) {
        return;
    }
    auto container = std::make_shared<TextTemplaterContainer>();
    for (const auto& [key, text] : templates) {
        container->add(key, text);
    }
    mJavascriptTemplaterContainer = std::move(container);
}

std::string ResourceLoaderBase::executeJavascriptTemplate(
    const std::vector<std::string>& values, const std::string& name, const std::string& extension)
{
    TELIQ_ASSERT(mJavascriptTemplaterContainer);
    if (!mJavascriptTemplaterContainer) {
        return {};
    }
    return mJavascriptTemplaterContainer->execute(values, name, extension);
}

TextTemplaterContainer& ResourceLoaderBase::buildHtmlTemplater()
{
    if (!mHtmlTemplaterContainer) {
        // Throws std::bad_weak_ptr when not owned by a shared pointer.
        std::weak_ptr<IResourceLoader> self = shared_from_this();
        mHtmlTemplaterContainer = std::make_shared<TextTemplaterContainer>(
            [self](const std::string& name, const std::string& extension) -> std::string {
                const auto loader = self.lock();
                return loader ? loader->loadTemplate(name, extension) : std::string();
            });
    }
    return *mHtmlTemplaterContainer;
}

void ResourceLoaderBase::addHtmlTemplate(const std::string& key, const std::string& text)
{
    buildHtmlTemplater().add(key, text);
}

void ResourceLoaderBase::addHtmlTemplates(const TemplateMap& templates)
{
    auto& container = buildHtmlTemplater();
    for (const auto& [key, text] : templates) {
        container.add(key, text);
    }
}

std::string ResourceLoaderBase::executeHtmlTemplate(
    const TemplateValues& values, const std::string& name, const std::string& extension)
{
    return buildHtmlTemplater().execute(values, name, extension);
}

std::string ResourceLoaderBase::getHtmlTemplate(const std::string& name, const std::string& extension)
{
    return buildHtmlTemplater().getTemplate(name, extension);
}
