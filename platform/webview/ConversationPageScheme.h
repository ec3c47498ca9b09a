// The URL scheme that serves the conversation page: each web view's document
// under a host of its own, and the page's script, style and image files
// beside it. Nothing else is reachable from the page.
#pragma once

#include <QByteArray>
#include <QString>

namespace ConversationPageScheme {

// "teliq-conversation"
extern const QByteArray kName;

// Registers the scheme with Qt WebEngine. Must run before the
// QGuiApplication is made.
void registerScheme();

// The bytes of one of the page's files ("ConversationTemplate.html",
// "conversation.js", ...); empty when there is no such file.
QByteArray pageFile(const QString& name);

} // namespace ConversationPageScheme
