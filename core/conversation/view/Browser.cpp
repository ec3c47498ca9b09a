#include "core/conversation/view/Browser.h"

#include "core/constants/ConversationTemplates.h"
#include "core/conversation/view/IBrowserAdapter.h"
#include "core/conversation/view/IJavascriptQueue.h"
#include "core/conversation/view/IResourceLoader.h"
#include "core/runtime/Base64.h"
#include "core/runtime/HtmlText.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/NotificationHelper.h"
#include "core/runtime/StringUtils.h"

#include <cpprest/json.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

std::string flag(bool value)
{
    return value ? "true" : "false";
}

// A text placed between single quotes of a script as it is: quotes,
// backslashes and line ends are escaped so that no value can end the string
// early and change the batch it travels in. Ordinary ids, class words and
// data URLs contain none of them and pass unchanged.
std::string verbatim(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // U+2028 and U+2029 end a line in older script engines.
            if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size()
                && static_cast<unsigned char>(text[i + 1]) == 0x80
                && (static_cast<unsigned char>(text[i + 2]) == 0xA8
                    || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string number(long long value)
{
    return std::to_string(value);
}

std::string id(const teliq::guid& value)
{
    return value.toTeliqString();
}

// JSON text safe to place unquoted in a script: U+2028/U+2029 escaped.
std::string scriptSafeJson(const web::json::value& value)
{
    const std::string text = value.serialize();
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xE2 && i + 2 < text.size()
            && static_cast<unsigned char>(text[i + 1]) == 0x80
            && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string lowerBytes(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// Browser::BrowserDiagnostics

Browser::BrowserDiagnostics::BrowserDiagnostics(std::shared_ptr<IResourceLoader> resourceLoader,
    std::shared_ptr<IJavascriptQueue> queue, MainThreadExecutor executor)
    : mResourceLoader(std::move(resourceLoader))
    , mQueue(std::move(queue))
    , mExecutor(std::move(executor))
{
}

void Browser::BrowserDiagnostics::onApplicationDiagnosticsRequired()
{
    auto task = [loader = mResourceLoader, queue = mQueue]() {
        queue->enqueue(loader->executeJavascriptTemplate({}, "RequestDiagnostics", ".js"));
        queue->dispatch();
    };
    if (mExecutor) {
        mExecutor(std::move(task));
    } else {
        task();
    }
}

// Browser

Browser::Browser(teliq::handle<ICoreFramework> core, std::shared_ptr<IResourceLoader> resourceLoader,
    std::shared_ptr<IBrowserAdapter> browserAdapter, std::shared_ptr<IJavascriptQueue> queue,
    MainThreadExecutor executor)
    : mResourceLoader(std::move(resourceLoader))
    , mBrowserAdapter(std::move(browserAdapter))
    , mQueue(std::move(queue))
    , mExecutor(std::move(executor))
{
    mResourceLoader->setJavascriptTemplates(ConversationTemplates::javascriptTemplates);
    mResourceLoader->addHtmlTemplates(ConversationTemplates::messageBuilderTemplates);
    mResourceLoader->addHtmlTemplates(ConversationTemplates::readersBuilderTemplates);
    mDiagnostics = std::make_shared<BrowserDiagnostics>(mResourceLoader, mQueue, mExecutor);
    const auto framework = core.get_shared();
    if (auto registry = std::dynamic_pointer_cast<NotificationHelper<ICoreFrameworkCallback>>(framework)) {
        registry->registerCallback(mDiagnostics);
    }
}

namespace {

// The length of the well-formed sequence at `i`, or 0 for an ill-formed one.
size_t wellFormedLength(const unsigned char* bytes, size_t size, size_t i)
{
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high) {
        return 0;
    }
    for (size_t k = 2; k < length; ++k) {
        if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) {
            return 0;
        }
    }
    return length;
}

bool isValidUtf8(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t length = wellFormedLength(bytes, size, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace

std::string Browser::toValidUtf8(const std::string& text)
{
    if (isValidUtf8(text)) {
        return text;
    }
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0; // no overlong forms
            } else if (lead == 0xED) {
                high = 0x9F; // no surrogates
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F; // nothing above U+10FFFF
            }
        }
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        // The longest well-formed prefix is replaced by one U+FFFD.
        size_t taken = 1;
        bool complete = true;
        for (; taken < length; ++taken) {
            if (i + taken >= size) {
                complete = false;
                break;
            }
            const unsigned char next = bytes[i + taken];
            const unsigned char min = taken == 1 ? low : 0x80;
            const unsigned char max = taken == 1 ? high : 0xBF;
            if (next < min || next > max) {
                complete = false;
                break;
            }
        }
        if (complete) {
            out.append(text, i, length);
        } else {
            out += kReplacement;
        }
        i += taken;
    }
    return out;
}

std::string Browser::encodeText(const std::string& text)
{
    return base64Encode(toValidUtf8(text));
}

std::string Browser::optionalId(const teliq::guid& value)
{
    return value.isNull() ? std::string() : id(value);
}

std::string Browser::shareSelector(const teliq::guid& messageId, int contentIndex)
{
    std::string selector = "[class~=\"teliqShare\"][messageId=\"{{messageId}}\"][contentIndex=\"{{contentIndex}}\"]";
    selector = replaceMarker(selector, "messageId", id(messageId));
    return replaceMarker(selector, "contentIndex", std::to_string(contentIndex));
}

void Browser::queue(const std::string& name, const std::vector<std::string>& arguments)
{
    mQueue->enqueue(mResourceLoader->executeJavascriptTemplate(arguments, name, ".js"));
}

void Browser::setHtml(const std::string& html)
{
    mBrowserAdapter->setHtml(html);
}

void Browser::clean()
{
    mBrowserAdapter->clean();
}

void Browser::runJavascript(const std::string& script, ScriptCallback callback)
{
    mBrowserAdapter->runJavascript(script, std::move(callback));
}

void Browser::setInnerHtml(const std::string& selector, const std::string& html)
{
    queue("SetInnerHtmlTemplate", {verbatim(selector), encodeText(html)});
}

void Browser::setOuterHtml(const std::string& selector, const std::string& html)
{
    queue("SetOuterHtmlTemplate", {verbatim(selector), encodeText(html)});
}

void Browser::appendChild(const std::string& selector, const std::string& html)
{
    queue("AppendChildTemplate", {verbatim(selector), encodeText(html)});
}

void Browser::setAttribute(const std::string& selector, const std::string& attribute, const std::string& value)
{
    queue("SetAttributeTemplate", {verbatim(selector), verbatim(attribute), encodeText(value)});
}

void Browser::insertBefore(const std::string& selector, const std::string& html)
{
    queue("InsertBeforeTemplate", {verbatim(selector), encodeText(html)});
}

void Browser::insertAfter(const std::string& selector, const std::string& html)
{
    queue("InsertAfterTemplate", {verbatim(selector), encodeText(html)});
}

void Browser::updateDownloadState(const teliq::guid& messageId, int contentIndex, const std::string& state)
{
    queue("UpdateDownloadStateTemplate", {verbatim(shareSelector(messageId, contentIndex)), verbatim(state)});
}

void Browser::updateUploadProgress(const teliq::guid& messageId, int contentIndex, int progress)
{
    queue("UpdateUploadProgressTemplate", {verbatim(shareSelector(messageId, contentIndex)), number(progress)});
}

void Browser::loadConversation(const teliq::guid& conversationId, const std::string& html, bool lastMessageInView,
    const teliq::guid& scrollAnchorId, int scrollOffset, bool flagValue)
{
    queue("LoadConversationTemplate",
        {id(conversationId), encodeText(html), flag(lastMessageInView), optionalId(scrollAnchorId),
            number(scrollOffset), flag(flagValue)});
}

void Browser::addMessages(const teliq::guid& conversationId, const std::string& html, const teliq::guid& anchorId,
    bool lastMessageInView, bool applicationInFocus)
{
    queue("AddMessagesTemplate",
        {id(conversationId), encodeText(html), optionalId(anchorId), flag(lastMessageInView),
            flag(applicationInFocus)});
}

void Browser::updateMessage(const teliq::guid& conversationId, const teliq::guid& oldMessageId,
    const teliq::guid& newMessageId, const teliq::guid& nextMessageId, const std::string& html, bool flagValue)
{
    queue("UpdateMessageTemplate",
        {id(conversationId), id(oldMessageId), id(newMessageId), optionalId(nextMessageId), encodeText(html),
            flag(flagValue)});
}

void Browser::replaceMessagesDiv(const teliq::guid& messageId, const std::string& html)
{
    queue("ReplaceMessageDivTemplate", {id(messageId), encodeText(html)});
}

void Browser::updateReaders(const std::string& html)
{
    queue("UpdateReadersTemplate", {encodeText(html)});
}

void Browser::updatePresence(const teliq::guid& conversationId, const Presences& presences)
{
    auto object = web::json::value::object(true);
    for (const auto& [participant, status] : presences) {
        object[id(participant)] = web::json::value::string(toValidUtf8(status));
    }
    queue("UpdatePresence", {id(conversationId), lowerBytes(scriptSafeJson(object))});
}

void Browser::updateContacts(const Participants& participants)
{
    auto object = web::json::value::object(true);
    for (const auto& [participant, displayName, externalDomain] : participants) {
        auto entry = web::json::value::object(true);
        entry["displayName"] = web::json::value::string(toValidUtf8(displayName));
        entry["externalDomain"] = web::json::value::string(toValidUtf8(externalDomain));
        object[lowerBytes(id(participant))] = entry;
    }
    queue("UpdateParticipants", {scriptSafeJson(object)});
}

void Browser::updateExternalParicipantsList(bool visible)
{
    queue("UpdateExternalParticipantsTemplate", {flag(visible)});
}

void Browser::removeMessage(const teliq::guid& messageId)
{
    queue("RemoveMessageTemplate", {id(messageId)});
}

void Browser::tombstoneMessage(const teliq::guid& messageId, const std::string& html)
{
    queue("TombstoneMessageTemplate", {id(messageId), encodeText(html)});
}

void Browser::deleteMessageForRetention(const teliq::guid& messageId, const std::string& html)
{
    queue("DeleteMessageForRetentionTemplate", {id(messageId), encodeText(html)});
}

void Browser::lockToBottom(bool lock)
{
    queue("LockToBottomTemplate", {flag(lock)});
}

void Browser::notifyNewMessagesOnBottom(const teliq::guid& bannerId)
{
    queue("NotifyNewMessagesOnBottom", {id(bannerId)});
}

void Browser::notifyNewMessagesOnTop(const teliq::guid& bannerId)
{
    queue("NotifyNewMessagesOnTop", {id(bannerId)});
}

void Browser::notifyConversationHasNewActivity()
{
    queue("NotifyNewConversationActivity", {});
}

void Browser::updateAvatar(const std::string& contactId, const std::string& avatar)
{
    queue("SetAvatarForTemplate", {verbatim(contactId), verbatim(avatar)});
}

void Browser::updateThumbnailImage(const teliq::guid& contentId, const teliq::guid& conversationId,
    const teliq::guid& messageId, unsigned int contentIndex, const std::string& image)
{
    queue("SetThumbnailImageTemplate",
        {id(contentId), id(conversationId), id(messageId), std::to_string(contentIndex), verbatim(image)});
}

void Browser::displayThumbnailDownloadError(const teliq::guid& contentId)
{
    queue("DisplayThumbnailDownloadErrorTemplate", {id(contentId)});
}

void Browser::setDocumentLoaded()
{
    const std::pair<LocalizedString, unsigned> texts[] = {
        {LocalizedString::ScrollToLatestMessages, 2},
        {LocalizedString::NewMessages, 2},
        {LocalizedString::ScrollToNewMessages, 2},
        {LocalizedString::ExternalPeopleIncluded, 4},
    };
    std::vector<std::string> arguments;
    for (const auto& [text, words] : texts) {
        arguments.push_back(
            encodeText(StringUtils::controlWidowOrphanWords(mResourceLoader->getLocalizedString(text), false, words)));
    }
    queue("UpdateStaticElementStrings", arguments);
    mQueue->setDocumentLoaded();
}

void Browser::serviceRenderQueue()
{
    mQueue->dispatch();
}

void Browser::refreshCurrentConversation()
{
    queue("RefreshConversationTemplate", {});
}

void Browser::reloadConversation(
    const std::string& html, bool lastMessageInView, const teliq::guid& scrollAnchorId, int scrollOffset)
{
    queue("ReloadConversationTemplate",
        {encodeText(html), flag(lastMessageInView), optionalId(scrollAnchorId), number(scrollOffset)});
}

void Browser::shouldFireScrollEvents(bool shouldFire)
{
    queue("ShouldFireScrollEventsTemplate", {flag(shouldFire)});
}

void Browser::notifyFetchMoreFailed(const teliq::guid& conversationId, bool backward)
{
    // The texts travel encoded: a translation with a quote must not break the batch.
    queue("NotifyFetchMoreFailedTemplate",
        {id(conversationId), flag(backward),
            encodeText(mResourceLoader->getLocalizedString(LocalizedString::SomethingWentWrongRetrievingMessages)),
            encodeText(mResourceLoader->getLocalizedString(LocalizedString::Retry))});
}

void Browser::showFetchingMissingMessages(bool show)
{
    queue("ShowFetchingMissingMessages",
        {flag(show), encodeText(mResourceLoader->getLocalizedString(LocalizedString::FetchingMessages))});
}

void Browser::setTheme(const std::string& theme)
{
    queue("SetThemeTemplate", {verbatim(lowerBytes(theme))});
}

void Browser::setLastMessageLoaded()
{
    queue("SetLastMessageLoaded", {});
}

void Browser::postToMainThread(MainThreadTask task)
{
    if (!task) {
        return;
    }
    if (mExecutor) {
        mExecutor(std::move(task));
    } else {
        task();
    }
}
