#include "platform/linux/shell_services.hpp"

#include "platform/main_thread.hpp"
#include "platform/window_operations.hpp"

namespace orvane::platform {

void ShellServices::quit() {
    // Posted, so that the call's answer leaves before the loop ends.
    GApplication* app = G_APPLICATION(shell_.app);
    post([app] { g_application_quit(app); });
}

std::string ShellServices::relay_base() const {
    return shell_.relay ? shell_.relay->base_url() : std::string();
}

bool ShellServices::left_button_down() const {
    return shell_.window && shell_.window->left_button_down();
}

std::optional<Result<nlohmann::json>> ShellServices::window_operation(std::string_view name,
                                                                      const nlohmann::json& args) {
    if (!shell_.window)
        return Result<nlohmann::json>(make_error("no window main"));
    return run_window_operation(*shell_.window, name, args);
}

}  // namespace orvane::platform
