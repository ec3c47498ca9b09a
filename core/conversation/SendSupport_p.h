// Small helpers of the message manager's sending side.
#pragma once

#include "core/constants/CommonConstants.h"
#include "core/encryption/ErrorCodes.h"
#include "core/model/Contact.h"
#include "core/model/Result.h"
#include "core/richtext/MessageUtils.h"
#include "core/richtext/RichTextBuilder.h"
#include "core/richtext/Xml.h"
#include "core/runtime/Handle.h"
#include "core/runtime/StringUtils.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sendsupport {

// The object of a handle, or null when it is gone: for continuations, which
// must do nothing rather than throw once their targets are gone.
template <class T> std::shared_ptr<T> lockHandle(const teliq::handle<T>& handle)
{
    return std::weak_ptr<T>(handle).lock();
}

// A result is a success only without the error flag and with service error code 0.
inline bool succeeded(const teliq::Result& result)
{
    return !result.errorHappened() && result.errorCode == 0;
}

// Stands in for a sender nobody knows, so that no message is without one.
inline std::shared_ptr<model::Contact> placeholderContact()
{
    auto contact = std::make_shared<model::Contact>(teliq::guid());
    contact->setDisplayName(teliq::ContactUtils::unknownParticipant);
    return contact;
}

inline std::string keyErrorName(int32_t code)
{
    return encryption::error_codes::toString(code);
}

// 0 empty, 1 too long, 2 may be sent; the larger of the rich form (with
// markdown) and its plain text is weighed as UTF-8 bytes * 4/3 + 300 against
// 10000. The rich form is handed back so that it need not be built again.
inline int checkLength(
    const std::string& text, const std::vector<model::MentionInfo>& mentions, std::string& markdownRichText)
{
    if (StringUtils::trim(text).empty())
        return 0;
    const auto tokenized = MessageUtils::tokenizeMessage(text, mentions);
    markdownRichText = ConversationServiceUtils::buildRichText(*tokenized, true);
    const std::string plainText = MessageUtils::TokenizedMessageText(markdownRichText).text();
    if (markdownRichText.empty() || plainText.empty())
        return 0;
    auto estimate = [](std::size_t bytes) { return bytes * 4 / 3 + 300; };
    return std::max(estimate(markdownRichText.size()), estimate(plainText.size())) >= 10000 ? 1 : 2;
}

// Calls f with the name of every element of the rich text, in document
// order; false when the text is not well-formed.
inline bool forEachElement(const std::string& richText, const std::function<void(const std::string&)>& f)
{
    auto doc = Xml::_parseDoc(richText, true);
    if (!doc)
        return false;
    doc->processNodes([&](const std::shared_ptr<Xml::Node>& node) {
        if (node->type() == Xml::NodeElement && !(node->name() == "div" && !node->getParent()))
            f(node->name());
        return true;
    });
    return true;
}

inline std::string presenceText(int32_t state)
{
    return std::to_string(state);
}

} // namespace sendsupport
