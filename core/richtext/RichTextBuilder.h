// The rich text of an outgoing message, built from the composer's text and
// mentions. It lives here because the length check of a message needs it and
// uses nothing but this area.
#pragma once

#include "core/richtext/MessageUtils.h"

#include <string>

namespace ConversationServiceUtils {

// Markdown (or escaped text with line breaks), every mention outside a link
// as a "teliq-mention" element, cleaned as rich text. The mention tokens of
// `tokenized` are left carrying their marker ids.
std::string buildRichText(const MessageUtils::TokenizedMessageText& tokenized, bool markdown);

} // namespace ConversationServiceUtils
