/*
 * Carries out the update commands: look for an update, install it, and restart into the installed
 * program. Checking and installing both build a fresh Updater from the configuration and ask it
 * for an offer; installing first redirects TMPDIR when the executable sits in a bundle, then hands
 * the offer back to the same Updater. Restarting is a separate call that replaces the process
 * image, reusing the current arguments, and it returns only on failure.
 */
#include "update/update_commands.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include "core/unique_fd.hpp"
#include "update/install_preparation.hpp"
#include "update/program_replacement.hpp"

namespace orvane::update {

namespace {

std::mutex installing;

constexpr std::size_t kMaxCommandLine = 256 * 1024;

Result<std::vector<std::string>> own_arguments() {
    UniqueFd fd(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return make_error("cannot read the program's arguments: " + os_error_text(errno));
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return make_error("cannot read the program's arguments: " + os_error_text(errno));
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxCommandLine) {
            return make_error("the program's arguments are too long to restart with");
        }
    }
    // Each argument ends in a zero byte, and an empty one is kept: "a\0\0b\0" gives "a", "" and
    // "b".
    std::vector<std::string> args;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\0', start);
        args.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    // An empty command line still has to yield an argv[0] for the new program.
    if (args.empty()) {
        args.emplace_back("orvane");
    }
    return args;
}

// The updater built from the configuration, and what its check found.
struct Checked {
    // Kept together with its offer, so that the install runs on the updater that made the check.
    Updater updater;
    std::optional<UpdateOffer> offer;
};

Result<Checked> build_and_check(const UpdateConfig& config) {
    auto updater = Updater::create(config);
    if (!updater) {
        return make_error(updater.error());
    }
    auto offer = updater.value().check();
    if (!offer) {
        return make_error(offer.error());
    }
    return Checked{std::move(updater).value(), std::move(offer).value()};
}

}  // namespace

// A JSON null means that the check worked and there is no offer; a check that failed is an error
// instead.
Result<nlohmann::ordered_json> check_update(const UpdateConfig& config) {
    auto checked = build_and_check(config);
    if (!checked) {
        return make_error(checked.error());
    }
    if (!checked.value().offer) {
        return nlohmann::ordered_json(nullptr);
    }
    const UpdateOffer& o = *checked.value().offer;
    nlohmann::ordered_json answer;
    answer["version"] = o.version;
    answer["current"] = o.current;
    answer["notes"] = o.notes ? nlohmann::ordered_json(*o.notes) : nlohmann::ordered_json(nullptr);
    return answer;
}

Result<std::string> install_update(const UpdateConfig& config,
                                   const std::string& running_executable) {
    // TMPDIR is one per process: a second install would restore the first one's setting.
    std::unique_lock lock(installing, std::try_to_lock);
    if (!lock.owns_lock()) {
        return make_error("an update is already being installed");
    }
    const std::optional<std::string> bundle = find_app_bundle(running_executable);
    // Released on every way out, so neither TMPDIR nor the folder outlives a failed install.
    std::unique_ptr<InstallPreparation> prepared;
    if (bundle) {
        // Done before build_and_check, so that TMPDIR already names the working folder during the
        // check and the download.
        prepared = InstallPreparation::begin(*bundle);
        // Without a working folder the install goes on with TMPDIR unchanged, except under
        // /Volumes/, where macOS mounts disk images.
        if (!prepared && bundle->starts_with("/Volumes/")) {
            return make_error(std::string(kDiskImageText));
        }
    }
    // Locals end in reverse order: the updater goes first, then TMPDIR is restored, and the lock
    // is released last.
    auto checked = build_and_check(config);
    if (!checked) {
        return make_error(checked.error());
    }
    if (!checked.value().offer) {
        return make_error(std::string(kNoUpdateText));
    }
    const Checked& c = checked.value();
    if (Status installed = c.updater.download_and_install(*c.offer, running_executable);
        !installed) {
        return make_error(installed.error());
    }
    return running_executable;
}

Status restart_program(const std::string& path, const RestartHandover& handover) {
    auto args = own_arguments();
    if (!args) {
        return make_error(args.error());
    }
    // These pointers lead into the strings of `args`, which must stay alive and unchanged until
    // execv; the null entry ends the list.
    std::vector<char*> argv;
    for (auto& arg : args.value()) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // Descriptors made without close-on-exec would keep the lock, the relay's port or the bus
    // connection alive into the new program, which would then find itself already running.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        return make_error("cannot restart the program: " + os_error_text(errno));
    }
    // Comes after the steps that can return early, so those need no retake. The descriptors were
    // only marked, not closed, and stay usable if execv fails.
    if (handover.release) {
        handover.release();
    }
    // The calling thread may be a worker with signals blocked; the new program must not
    // start that way.
    sigset_t none;
    sigset_t before;
    sigemptyset(&none);
    // execv passes the signal mask on to the new program; the old mask is kept for the case that
    // execv fails.
    pthread_sigmask(SIG_SETMASK, &none, &before);
    ::execv(path.c_str(), argv.data());
    // Reached only when execv fails, since on success it does not return. errno is saved at once
    // because the calls below may change it.
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (handover.retake) {
        handover.retake();
    }
    return make_error("the update is installed, but the program could not restart: " +
                      os_error_text(error));
}

}  // namespace orvane::update
