// Runs a task on the interface's main thread, where the conversation view,
// its paging windows and the page's script queue live. The bridge supplies
// it; work that arrives on other threads (a history fetch's completion, the
// framework's diagnostics request) is posted through it.
#pragma once

#include <functional>

using MainThreadTask = std::function<void()>;
using MainThreadExecutor = std::function<void(MainThreadTask)>;
