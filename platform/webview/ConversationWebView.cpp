#include "platform/webview/ConversationWebView.h"

#include "core/runtime/RootLogger.h"
#include "platform/webview/ConversationPageProfile.h"
#include "platform/webview/ConversationPageScheme.h"
#include "platform/webview/ConversationPageSchemeHandler.h"
#include "platform/webview/ConversationWebPage.h"

#include <QUuid>

ConversationWebView::ConversationWebView(QWidget* parent)
    : QWebEngineView(parent)
    , mPage(new ConversationWebPage(this))
    // Each view's document lives under a host of its own, so two views are
    // two origins.
    , mHost(QStringLiteral("p") + QUuid::createUuid().toString(QUuid::Id128))
{
    mDocumentUrl.setScheme(QString::fromLatin1(ConversationPageScheme::kName));
    mDocumentUrl.setHost(mHost);
    mDocumentUrl.setPath(QStringLiteral("/"));
    mPage->setDocumentUrl(mDocumentUrl);
    setPage(mPage);
    setAcceptDrops(false);
    // The engine's menu offers reload, back, save and view source, all
    // outside the page's handshake.
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(mPage, &QWebEnginePage::titleChanged, this, &ConversationWebView::onTitleChanged);
    connect(mPage, &QWebEnginePage::renderProcessTerminated, this,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
            TELIQ_LOG(Error,
                "Conversation page: render process ended, status " + std::to_string(static_cast<int>(status))
                    + ", exit code " + std::to_string(exitCode));
            emit contentProcessTerminated();
        });
}

ConversationWebView::~ConversationWebView()
{
    if (auto* handler = ConversationPageProfile::schemeHandler())
        handler->removeDocument(mHost);
    // The page goes before the view that shows it.
    setPage(nullptr);
    delete mPage;
}

void ConversationWebView::loadDocument(const QByteArray& html)
{
    ConversationPageProfile::schemeHandler()->setDocument(mHost, html);
    mPage->load(mDocumentUrl);
}

void ConversationWebView::onTitleChanged(const QString& title)
{
    // While a document loads the engine reports its address as the title.
    if (title.isEmpty() || title == QStringLiteral("InitialTitle")
        || title.startsWith(QString::fromLatin1(ConversationPageScheme::kName) + QLatin1Char(':')))
        return;
    if (title == QStringLiteral("DocumentLoaded"))
        emit documentLoaded();
    else
        emit requestsWaiting();
}
