#include "platform/webview/ConversationPageProfile.h"

#include "core/runtime/RootLogger.h"
#include "platform/webview/ConversationPageScheme.h"
#include "platform/webview/ConversationPageSchemeHandler.h"
#include "platform/webview/ConversationRequestInterceptor.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace ConversationPageProfile {

namespace {

struct Parts {
    QPointer<QWebEngineProfile> profile;
    QPointer<ConversationPageSchemeHandler> handler;
    QPointer<ConversationRequestInterceptor> interceptor;
};

Parts& parts()
{
    static Parts made;
    if (made.profile)
        return made;
    // A profile without a storage name is off the record: nothing is kept
    // on disk, no cookies, no cache files.
    auto* profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);

    auto* handler = new ConversationPageSchemeHandler(profile);
    profile->installUrlSchemeHandler(ConversationPageScheme::kName, handler);
    auto* interceptor = new ConversationRequestInterceptor(profile);
    profile->setUrlRequestInterceptor(interceptor);

    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* download) {
        TELIQ_LOG(Warn, "Conversation page: download cancelled");
        download->cancel();
    });

    QWebEngineSettings* settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    settings->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    made.profile = profile;
    made.handler = handler;
    made.interceptor = interceptor;
    return made;
}

} // namespace

QWebEngineProfile* profile()
{
    return parts().profile;
}

ConversationPageSchemeHandler* schemeHandler()
{
    return parts().handler;
}

ConversationRequestInterceptor* interceptor()
{
    return parts().interceptor;
}

} // namespace ConversationPageProfile
