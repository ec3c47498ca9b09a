#include "platform/webview/ConversationWebPage.h"

#include "core/runtime/RootLogger.h"
#include "platform/webview/ConversationPageProfile.h"

#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

ConversationWebPage::ConversationWebPage(QObject* parent)
    : QWebEnginePage(ConversationPageProfile::profile(), parent)
{
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
        [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
        });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
        [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
        [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

bool ConversationWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (isMainFrame && type == NavigationTypeTyped && !mDocumentUrl.isEmpty() && url == mDocumentUrl)
        return true;
    ++mRefusedNavigations;
    TELIQ_LOG(Warn,
        "Conversation page: refused a navigation of type " + std::to_string(static_cast<int>(type)) + " to scheme "
            + url.scheme().toStdString());
    return false;
}

QWebEnginePage* ConversationWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

void ConversationWebPage::javaScriptAlert(const QUrl&, const QString&)
{
}

bool ConversationWebPage::javaScriptConfirm(const QUrl&, const QString&)
{
    return false;
}

bool ConversationWebPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*)
{
    return false;
}

void ConversationWebPage::javaScriptConsoleMessage(
    JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber, const QString&)
{
    // The engine's console lines quote what they are about (an address the
    // policy blocked, a message's text): private.
    TELIQ_LOG(Private,
        "Conversation page console (level " + std::to_string(static_cast<int>(level)) + ", line "
            + std::to_string(lineNumber) + "): " + message.toStdString());
}
