#include "platform/webview/WKBrowserAdapter.h"

#include "core/runtime/RootLogger.h"
#include "platform/webview/ConversationWebPage.h"
#include "platform/webview/ConversationWebView.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaObject>
#include <QThread>
#include <QVariant>

namespace {

const QString kErrorKey = QStringLiteral("teliqEvaluationError");

// The script's own value is the completion value of the try block; a thrown
// exception becomes an object naming it, so a failure is told apart from a
// result.
QString wrapped(const std::string& script)
{
    return QStringLiteral("try {\n") + QString::fromStdString(script) + QStringLiteral("\n} catch (e) { ({") + kErrorKey
        + QStringLiteral(": String(e && e.message !== undefined ? e.message : e)}) }");
}

std::string textOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
        return QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact).toStdString();
    default:
        return value.toString().toStdString();
    }
}

} // namespace

WKBrowserAdapter::WKBrowserAdapter(ConversationWebView* view)
    : mView(view)
{
}

void WKBrowserAdapter::onViewThread(std::function<void()> work)
{
    ConversationWebView* view = mView.data();
    if (!view)
        return;
    if (QThread::currentThread() == view->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(view, std::move(work), Qt::QueuedConnection);
}

void WKBrowserAdapter::setHtml(const std::string& html)
{
    onViewThread([view = mView, bytes = QByteArray::fromStdString(html)] {
        if (view)
            view->loadDocument(bytes);
    });
}

void WKBrowserAdapter::runJavascript(const std::string& script, ScriptCallback callback)
{
    onViewThread([view = mView, script = wrapped(script), callback = std::move(callback)] {
        if (!view)
            return;
        view->page()->runJavaScript(script, [view, callback](const QVariant& result) {
            if (!view)
                return;
            if (result.typeId() == QMetaType::QVariantMap && result.toMap().contains(kErrorKey)) {
                TELIQ_LOG(Error,
                    "WKBrowserAdapter.evaluateJavaScript error: "
                        + result.toMap().value(kErrorKey).toString().toStdString());
                return;
            }
            // No value: the script ended without one, or did not parse (the
            // page's console reports that).
            if (!result.isValid() || result.isNull() || !callback)
                return;
            callback(textOf(result));
        });
    });
}

void WKBrowserAdapter::clean()
{
}
