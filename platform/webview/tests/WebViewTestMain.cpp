// The web-view tests' program: a headless Qt application with the page's
// scheme registered before it starts.
#include "platform/webview/ConversationPageScheme.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine's Chromium is not built for the sanitizers: under them it
// shows a sized-delete mismatch of its own and keeps allocations until the
// process ends. Those findings inside its libraries are left out; the rest
// of the program stays checked.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char* __lsan_default_options()
{
    return "suppressions=" TELIQ_WEBVIEW_LSAN_SUPPRESSIONS;
}
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Chromium refuses to sandbox its render processes for root; the
    // program itself keeps the sandbox.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    // No GPU in CI: software drawing only.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-gpu-compositing", 0);
    ConversationPageScheme::registerScheme();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
