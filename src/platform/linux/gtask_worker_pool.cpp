#include "platform/worker_pool.hpp"

#include <gio/gio.h>

#include <exception>
#include <memory>
#include <utility>

#include "platform/linux/glib_handles.hpp"

namespace orvane::platform {

namespace {

struct Job {
    std::function<Result<std::string>()> work;
    std::function<void(Result<std::string>)> done;
    Result<std::string> outcome = make_error("join error: the task did not run");
};

void run_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    try {
        job->outcome = job->work();
    } catch (const std::exception& e) {
        job->outcome = make_error(std::string("join error: ") + e.what());
    } catch (...) {
        job->outcome = make_error("join error: the task failed");
    }
    g_task_return_boolean(task, TRUE);
}

void finished(GObject*, GAsyncResult* result, gpointer) {
    auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
    // The worker may drop the task's last reference, and with it the job; whatever `done` holds
    // (a web view reply) must die here, on the main thread.
    auto done = std::exchange(job->done, nullptr);
    done(std::move(job->outcome));
}

}  // namespace

void run_blocking(std::function<Result<std::string>()> work,
                  std::function<void(Result<std::string>)> done) {
    auto* job = new Job{std::move(work), std::move(done)};
    GRef<GTask> task(g_task_new(nullptr, nullptr, finished, nullptr));
    g_task_set_task_data(task.get(), job, [](gpointer p) { delete static_cast<Job*>(p); });
    g_task_run_in_thread(task.get(), run_in_thread);
}

}  // namespace orvane::platform
