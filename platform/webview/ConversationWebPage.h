// The conversation page in its web engine: the only navigation it accepts is
// the load of its own document; it opens no windows, shows no script
// dialogs and refuses every permission. Links reach the core only as the
// page's "linkClicked" requests.
#pragma once

#include <QUrl>
#include <QWebEnginePage>

class ConversationWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit ConversationWebPage(QObject* parent = nullptr);

    // The one address this page may be navigated to.
    void setDocumentUrl(const QUrl& url) { mDocumentUrl = url; }
    QUrl documentUrl() const { return mDocumentUrl; }

    // Navigations refused so far.
    int refusedNavigations() const { return mRefusedNavigations; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(
        const QUrl& securityOrigin, const QString& message, const QString& defaultValue, QString* result) override;
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber, const QString& sourceId) override;

private:
    QUrl mDocumentUrl;
    int mRefusedNavigations = 0;
};
