#include "platform/webview/ConversationPageScheme.h"

#include <QFile>
#include <QRegularExpression>
#include <QWebEngineUrlScheme>

namespace ConversationPageScheme {

const QByteArray kName = QByteArrayLiteral("teliq-conversation");

void registerScheme()
{
    if (QWebEngineUrlScheme::schemeByName(kName).name() == kName)
        return;
    QWebEngineUrlScheme scheme(kName);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // A secure context of its own: no local or remote access, no CORS, no
    // fetch, and the page's content security policy is honoured.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QByteArray pageFile(const QString& name)
{
    // The page's files sit in one flat folder; a name is one plain word with
    // an extension, so no path can leave it.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]+\\.[A-Za-z0-9]+$"));
    if (!plainName.match(name).hasMatch())
        return {};
    QFile file(QStringLiteral(":/conversation-page/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace ConversationPageScheme
