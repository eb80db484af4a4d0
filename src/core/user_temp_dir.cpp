#include "core/user_temp_dir.hpp"

#include <cstdlib>

namespace orvane {

std::string user_temp_dir() {
    for (const char* var : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0')
            return v;
    }
    return "/tmp";
}

}  // namespace orvane
