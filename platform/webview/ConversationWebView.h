// The web view of one conversation page. It watches the page's title for the
// handshake ("InitialTitle" is ignored, "DocumentLoaded" reports the load,
// any other title announces waiting requests) and reports a render process
// that ended, so the owner can load the page and show the room again.
#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineView>

#include <functional>

class ConversationWebPage;

class ConversationWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit ConversationWebView(QWidget* parent = nullptr);
    ~ConversationWebView() override;

    // Loads the html as the page's document, with the page's files beside it.
    void loadDocument(const QByteArray& html);
    ConversationWebPage* conversationPage() const { return mPage; }
    QUrl documentUrl() const { return mDocumentUrl; }

signals:
    void documentLoaded();
    void requestsWaiting();
    // The page's render process ended (crashed or killed): the page is gone.
    void contentProcessTerminated();

private:
    void onTitleChanged(const QString& title);

    ConversationWebPage* mPage;
    QString mHost;
    QUrl mDocumentUrl;
};
