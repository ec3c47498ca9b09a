#include "platform/webview/ConversationRequestInterceptor.h"

#include "core/runtime/RootLogger.h"
#include "platform/webview/ConversationPageScheme.h"

#include <QWebEngineUrlRequestInfo>

ConversationRequestInterceptor::ConversationRequestInterceptor(QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

void ConversationRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QString scheme = info.requestUrl().scheme();
    if (scheme == QString::fromLatin1(ConversationPageScheme::kName) || scheme == QStringLiteral("data"))
        return;
    info.block(true);
    ++mBlocked;
    // The scheme only: the address may come from someone's message.
    TELIQ_LOG(Warn, "Conversation page: blocked a request of scheme " + scheme.toStdString());
}
