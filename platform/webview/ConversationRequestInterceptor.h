// Lets the conversation page load only its own scheme and data: addresses;
// every other request of the page (network, file:, blob:, other schemes) is
// blocked before it leaves.
#pragma once

#include <QWebEngineUrlRequestInterceptor>

#include <atomic>

class ConversationRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit ConversationRequestInterceptor(QObject* parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // How many requests were blocked so far.
    int blockedCount() const { return mBlocked.load(); }

private:
    std::atomic<int> mBlocked{0};
};
