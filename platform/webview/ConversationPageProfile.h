// The one off-the-record profile of all conversation web views: it serves
// the page's scheme, blocks every other request, cancels downloads and turns
// off what the page does not need (plugins, windows, file and remote access
// from local content, navigation by drop).
#pragma once

class ConversationPageSchemeHandler;
class ConversationRequestInterceptor;
class QWebEngineProfile;

namespace ConversationPageProfile {

// Made on first use, owned by the application object; main thread only.
QWebEngineProfile* profile();
ConversationPageSchemeHandler* schemeHandler();
ConversationRequestInterceptor* interceptor();

} // namespace ConversationPageProfile
