#include "platform/webview/ConversationPageSchemeHandler.h"

#include "platform/webview/ConversationPageScheme.h"

#include <QBuffer>
#include <QMutexLocker>
#include <QWebEngineUrlRequestJob>

namespace {

QByteArray mimeTypeOf(const QString& name)
{
    static const QHash<QString, QByteArray> types = {{QStringLiteral("html"), "text/html"},
        {QStringLiteral("js"), "text/javascript"}, {QStringLiteral("css"), "text/css"},
        {QStringLiteral("gif"), "image/gif"}, {QStringLiteral("png"), "image/png"},
        {QStringLiteral("svg"), "image/svg+xml"}, {QStringLiteral("woff2"), "font/woff2"}};
    return types.value(name.section(QLatin1Char('.'), -1).toLower(), QByteArrayLiteral("application/octet-stream"));
}

void replyWith(QWebEngineUrlRequestJob* job, const QByteArray& mimeType, const QByteArray& bytes)
{
    // The job owns the buffer and drops it when the reply is done.
    auto* buffer = new QBuffer(job);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(mimeType, buffer);
}

} // namespace

ConversationPageSchemeHandler::ConversationPageSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

void ConversationPageSchemeHandler::setDocument(const QString& host, const QByteArray& html)
{
    QMutexLocker lock(&mMutex);
    mDocuments.insert(host, html);
}

void ConversationPageSchemeHandler::removeDocument(const QString& host)
{
    QMutexLocker lock(&mMutex);
    mDocuments.remove(host);
}

void ConversationPageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != QByteArrayLiteral("GET") || url.hasQuery() || url.hasFragment()) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path = url.path();
    if (path == QStringLiteral("/")) {
        QByteArray document;
        bool found = false;
        {
            QMutexLocker lock(&mMutex);
            const auto it = mDocuments.constFind(url.host());
            if (it != mDocuments.constEnd()) {
                document = it.value();
                found = true;
            }
        }
        if (!found) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        replyWith(job, QByteArrayLiteral("text/html"), document);
        return;
    }
    const QString name = path.mid(1);
    const QByteArray bytes = ConversationPageScheme::pageFile(name);
    if (bytes.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    replyWith(job, mimeTypeOf(name), bytes);
}
