/*
 * Runs the minisign command-line program to make a key pair and sign files with it. create()
 * writes both keys into the object's temporary folder and loads the public one; sign() later takes
 * the secret key from that same folder. Each step goes through run_program and counts as failed on
 * any status but 0.
 */
#include "support/minisign_tool.hpp"

#include "support/file_contents.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <filesystem>

namespace orvane::test {

std::string base64(const std::string& bytes) {
    // The length macro counts a terminating zero: 3 input bytes give 5 here, cut to 4 characters
    // below.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

int run_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // execvp takes pointers to writable characters, so `argv` points into this copy, which must
    // not change until the exec.
    std::vector<std::string> copy = args;
    for (auto& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    // When the exec fails, for instance because the program is not found, the child leaves with
    // 127, so the caller sees 127 and not -1.
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

Result<std::unique_ptr<MinisignTool>> MinisignTool::create() {
    std::unique_ptr<MinisignTool> tool;
    try {
        // The constructor is private, so std::make_unique could not call it.
        tool.reset(new MinisignTool());
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
    const std::string pub = tool->folder_ + "/key.pub";
    const std::string sec = tool->folder_ + "/key.sec";
    // `-W` makes the secret key without a password; a prompt could not be answered, as standard
    // input is /dev/null.
    if (run_program({"minisign", "-G", "-W", "-p", pub, "-s", sec}) != 0) {
        return make_error("minisign -G failed (is the minisign tool installed?)");
    }
    tool->public_key_file_ = read_file(pub);
    tool->public_key_setting_ = base64(tool->public_key_file_);
    return tool;
}

Result<std::string> MinisignTool::sign(const std::string& file, bool legacy,
                                       const std::string& trusted_comment) const {
    // Each call writes its signature to this one path, so calls on the same object must not
    // overlap.
    const std::string sig = folder_ + "/last.minisig";
    std::vector<std::string> args{"minisign", "-S", "-s", folder_ + "/key.sec", "-m", file,
                                  "-x",       sig,  "-t", trusted_comment};
    if (legacy) {
        args.emplace_back("-l");
    }
    if (run_program(args) != 0) {
        return make_error("minisign -S failed");
    }
    return read_file(sig);
}

}  // namespace orvane::test
