// Answers the conversation page's scheme: the document a web view set for
// its host at "/", the page's files at their names. Any other request fails.
#pragma once

#include <QHash>
#include <QMutex>
#include <QWebEngineUrlSchemeHandler>

class ConversationPageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit ConversationPageSchemeHandler(QObject* parent = nullptr);

    void setDocument(const QString& host, const QByteArray& html);
    void removeDocument(const QString& host);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QMutex mMutex;
    QHash<QString, QByteArray> mDocuments;
};
