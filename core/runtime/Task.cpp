#include "core/runtime/Task.h"

#include "core/runtime/RootLogger.h"

#include <exception>
#include <pplx/pplxtasks.h>
#include <string>

namespace teliq::task {

void defaultCreate(const std::function<void()>& function)
{
    std::function<void()> body = function;
    pplx::task_options options(pplx::get_ambient_scheduler());
    pplx::create_task(
        [body = std::move(body)] {
            try {
                body();
            } catch (const std::exception& error) {
                TELIQ_LOG(Error, std::string("Encountered exception while executing task: ") + error.what());
            } catch (...) {
                TELIQ_LOG(Error, "Encountered unknown exception while executing task");
            }
        },
        options);
}

} // namespace teliq::task
