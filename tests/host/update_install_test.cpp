// The update path against a loopback station: manifest, download, signature, replacement and
// restart, with real files in a temporary folder standing for the installed program.
#include <elf.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>

#include "support/demo_station.hpp"
#include "support/file_contents.hpp"
#include "support/minisign_tool.hpp"
#include "support/scripted_http_server.hpp"
#include "support/temp_folder.hpp"
#include "update/install_preparation.hpp"
#include "update/program_replacement.hpp"
#include "update/release_comment.hpp"
#include "update/update_commands.hpp"

namespace orvane::update {
namespace {

namespace fs = std::filesystem;
using test::MinisignTool;
using test::read_file;
using test::ScriptedHttpServer;
using test::TempFolder;
using test::write_file;

// Two real programs told apart by their exit status: the installed one fails, the new one
// succeeds.
constexpr const char* kOldProgram = "/bin/false";
constexpr const char* kNewProgram = "/bin/true";

// Names with a leading dot are listed as well, so comparing the result with the program's name
// alone also notices hidden leftovers.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// Root passes every permission check; this thread alone drops that power while it lives, so
// that a folder's permission bits apply as they would to a user.
class WithoutDacOverride {
  public:
    // Reads the thread's capability sets, lowers two bits in a copy and installs that copy. If
    // either call fails, changed_ stays false and the destructor has nothing to restore.
    WithoutDacOverride() {
        // This layout spreads the capability bits over two 32-bit structures, hence the arrays of
        // two. Both capabilities lowered here have numbers below 32 and so lie in the first.
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        // Zero means the calling thread.
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        // Only the effective set is lowered. The permitted set keeps both bits, which is what
        // allows the destructor to raise them again.
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        lowered[0].effective &= ~(1u << CAP_DAC_READ_SEARCH);
        changed_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    // Capabilities belong to a thread, so the object must end on the thread that made it.
    ~WithoutDacOverride() {
        if (changed_) {
            ::syscall(SYS_capset, &header_, saved_);
        }
    }

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
};

// Sets up an installed program in a temporary folder and a loopback server that offers a newer
// one. publish() prepares the program, its signature and its reply; offer() then builds the
// manifest around that signature; serve() answers requests from both. A test therefore calls
// publish() before offer(). The mutex guards what the tests change and serve() reads.
class UpdateInstall : public ::testing::Test {
  protected:
    // The two key pairs are made once and shared by the tests. release() hands their ownership to
    // the static pointers, which TearDownTestSuite() deletes.
    static void SetUpTestSuite() {
        for (MinisignTool** slot : {&key_, &other_key_}) {
            auto made = MinisignTool::create();
            ASSERT_TRUE(made) << made.error();
            *slot = std::move(made.value()).release();
        }
    }
    static void TearDownTestSuite() {
        delete key_;
        delete other_key_;
    }

    // The server comes last, when the program reply its handler may send is already in place. The
    // manifest stays empty until a test calls offer().
    void SetUp() override {
        app_ = root_ / "app";
        fs::create_directories(app_);
        installed_ = (app_ / "orvane").string();
        install_old_program(installed_);
        publish(kNewProgram, *key_);
        server_ = std::make_unique<ScriptedHttpServer>(
            [this](const ScriptedHttpServer::Request& r) { return serve(r); });
    }

    // Members are destroyed in reverse order, so the mutex, the replies and the hook would go
    // before the server whose handler uses them. Resetting it here ends the server while they
    // still exist.
    void TearDown() override { server_.reset(); }

    // Also puts the old program back between the rounds of a test, hence the overwriting. The
    // uncommon mode 0751 lets a test tell kept permissions from default ones.
    static void install_old_program(const std::string& path) {
        fs::copy_file(kOldProgram, path, fs::copy_options::overwrite_existing);
        ::chmod(path.c_str(), 0751);
    }

    // The program the station offers, signed by `by` with this trusted comment.
    void publish(const std::string& program, const MinisignTool& by, bool legacy = false,
                 const std::string& comment = release_comment("1.4.11")) {
        // The signature is made over the same copy whose bytes are served, so the two match until
        // a case alters one of them.
        const std::string copy = (root_ / "published").string();
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        auto sig = by.sign(copy, legacy, comment);
        ASSERT_TRUE(sig) << sig.error();
        // Copying and signing run without the lock; only the exchange of bytes, signature and
        // reply is guarded.
        std::lock_guard lock(mutex_);
        program_bytes_ = read_file(copy);
        signature_ = sig.value();
        program_reply_ = ScriptedHttpServer::answer(200, program_bytes_,
                                                    {{"Content-Type", "application/octet-stream"}});
    }

    // Takes signature_ as it is now, so a later change reaches the station only through another
    // offer(). The download address stays the same whatever version is named, which lets a test
    // offer one program under several versions.
    std::string manifest(const std::string& version = "1.4.11") {
        std::lock_guard lock(mutex_);
        nlohmann::json m = {{"version", version},
                            {"notes", "Faster start"},
                            {"pub_date", "2025-01-02T03:04:05Z"},
                            {"platforms",
                             {{std::string(current_platform()),
                               {{"url", server_->url() + "/downloads/orvane-1.4.11"},
                                {"signature", signature_}}}}}};
        return m.dump();
    }

    // The lock is held for the whole answer, hook included. A hook must therefore not call
    // publish(), offer() or manifest(), which take the same non-recursive mutex.
    ScriptedHttpServer::Reply serve(const ScriptedHttpServer::Request& r) {
        std::lock_guard lock(mutex_);
        if (on_request_) {
            on_request_(r);
        }
        if (r.target == "/downloads/latest.json") {
            // A raw reply, once set, wins over the manifest from offer() until it is reset.
            return manifest_reply_ ? *manifest_reply_
                                   : ScriptedHttpServer::json(200, manifest_body_);
        }
        if (r.target == "/downloads/orvane-1.4.11") {
            return program_reply_;
        }
        return ScriptedHttpServer::answer(404, "not found");
    }

    void offer(const std::string& version = "1.4.11") {
        // manifest() locks the mutex itself, so the body has to be finished before the guard below
        // is taken.
        const std::string body = manifest(version);
        std::lock_guard lock(mutex_);
        manifest_body_ = body;
    }

    // The running version is one step below the default offer, 1.4.10 against 1.4.11, so an
    // unchanged configuration finds an update. The time limits are a few seconds at most, which
    // keeps the cases with a silent server short.
    UpdateConfig config() const {
        UpdateConfig c;
        c.endpoint = server_->url() + "/downloads/latest.json";
        c.public_key = key_->public_key_setting();
        c.current_version = "1.4.10";
        c.limits.http = {std::chrono::seconds(2), std::chrono::milliseconds(1500)};
        c.limits.check_deadline = std::chrono::seconds(5);
        c.limits.download_deadline = std::chrono::seconds(10);
        return c;
    }

    // The exit status tells which program is in place: 1 for the old one, 0 for the new one.
    int run_installed() const { return test::run_program({installed_}); }

    // Manifest requests are left out, so the count shows whether an install got as far as
    // downloading.
    size_t program_requests() const {
        size_t n = 0;
        for (const auto& r : server_->requests()) {
            n += r.target == "/downloads/orvane-1.4.11" ? 1 : 0;
        }
        return n;
    }

    static MinisignTool* key_;
    static MinisignTool* other_key_;
    TempFolder temp_{"orvane-update"};
    // Refers into temp_, which must stay declared before it.
    const fs::path& root_ = temp_.path();
    fs::path app_;
    std::string installed_;
    std::unique_ptr<ScriptedHttpServer> server_;
    std::mutex mutex_;
    std::string manifest_body_;
    // When set, it is sent in place of manifest_body_, for answers that are no proper manifest.
    std::optional<ScriptedHttpServer::Reply> manifest_reply_;
    std::string program_bytes_;
    std::string signature_;
    ScriptedHttpServer::Reply program_reply_;
    std::function<void(const ScriptedHttpServer::Request&)> on_request_;
};

MinisignTool* UpdateInstall::key_ = nullptr;
MinisignTool* UpdateInstall::other_key_ = nullptr;

TEST_F(UpdateInstall, CheckAnswersTheOfferOrNullOrTheFailure) {
    struct Case {
        const char* name;
        std::optional<std::string> version;  // offered in a manifest, else the raw answer below
        ScriptedHttpServer::Reply raw;
        std::string expected;  // the answer's JSON, or a piece of the failure text
        bool fails;
        // Long enough for a loaded machine to copy 50 MB into the server's answer.
        std::chrono::milliseconds read{3000};
        // The most the server may get to send: an oversized answer is dropped while it streams
        // in, not read to its end and measured afterwards.
        std::size_t most_sent = std::numeric_limits<std::size_t>::max();
    };
    // Versions are compared by number and not as text: 1.4.9 is older than 1.4.10 although 9 sorts
    // after 1. A pre-release ranks below its own release, so 1.4.10-rc.1 is no update for 1.4.10,
    // while 1.5.0-beta.1 is one. The oversized answer is 50 MiB, and the server may get to send at
    // most half of it.
    const Case cases[] = {
        {"newer",
         "1.4.11",
         {},
         R"({"version":"1.4.11","current":"1.4.10","notes":"Faster start"})",
         false},
        {"newer pre-release",
         "1.5.0-beta.1",
         {},
         R"({"version":"1.5.0-beta.1","current":"1.4.10","notes":"Faster start"})",
         false},
        {"same", "1.4.10", {}, "null", false},
        {"older", "1.4.9", {}, "null", false},
        {"pre-release of the running one", "1.4.10-rc.1", {}, "null", false},
        {"no notes", std::nullopt,
         ScriptedHttpServer::json(200, R"({"version":"1.5.0","platforms":{")" +
                                           std::string(current_platform()) +
                                           R"(":{"url":"http://x/y","signature":"s"}}})"),
         R"({"version":"1.5.0","current":"1.4.10","notes":null})", false},
        {"server error", std::nullopt, ScriptedHttpServer::answer(500, "down"), "HTTP 500", true},
        {"web page", std::nullopt,
         ScriptedHttpServer::answer(200, "<html></html>", {{"Content-Type", "text/html"}}),
         "not a JSON object", true},
        {"50 MB", std::nullopt, ScriptedHttpServer::json(200, std::string(50 << 20, ' ')),
         "larger than", true, std::chrono::milliseconds(3000), std::size_t{25} << 20},
        {"silence", std::nullopt, ScriptedHttpServer::stall(), "could not be fetched", true,
         std::chrono::milliseconds(700)},
        // Plain HTTP is for this computer only (192.0.2.1 is a documentation address).
        {"redirected to plain HTTP elsewhere", std::nullopt,
         ScriptedHttpServer::answer(301, "", {{"Location", "http://192.0.2.1/latest.json"}}),
         "plain HTTP to 192.0.2.1 refused", true},
    };
    for (const Case& c : cases) {
        if (c.version) {
            // offer() locks the mutex itself and so runs before the guard. The reset below drops a
            // raw reply left by an earlier case, which would otherwise hide this manifest.
            offer(*c.version);
            std::lock_guard lock(mutex_);
            manifest_reply_.reset();
        } else {
            std::lock_guard lock(mutex_);
            manifest_reply_ = c.raw;
        }
        UpdateConfig cfg = config();
        cfg.limits.http.read = c.read;
        // The counter runs on from case to case, so only the difference belongs to this one. Cases
        // that set no bound of their own compare with the largest size_t, which no difference
        // exceeds.
        const std::size_t sent_before = server_->bytes_sent();
        auto answer = check_update(cfg);
        EXPECT_LE(server_->bytes_sent() - sent_before, c.most_sent) << c.name;
        if (c.fails) {
            ASSERT_FALSE(answer) << c.name;
            EXPECT_NE(answer.error().find(c.expected), std::string::npos)
                << c.name << ": " << answer.error();
        } else {
            ASSERT_TRUE(answer) << c.name << ": " << answer.error();
            // A version that is not newer counts as a successful answer whose JSON is null, not as
            // a failure.
            EXPECT_EQ(answer.value().dump(), c.expected) << c.name;
        }
    }
}

TEST_F(UpdateInstall, InstallsASignedProgramInPlaceAndLeavesNothingBehind) {
    for (const bool legacy : {false, true}) {
        // The first round leaves the new program installed, so the second has to start from the
        // old one again.
        install_old_program(installed_);
        publish(kNewProgram, *key_, legacy);
        offer();
        // Without this check the status 0 below would not prove that the install changed anything.
        ASSERT_EQ(run_installed(), 1);
        auto installed = install_update(config(), installed_);
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(installed.value(), installed_);
        EXPECT_EQ(run_installed(), 0) << "the new program runs from the installed path";
        EXPECT_EQ(read_file(installed_), read_file(kNewProgram));
        struct stat st {};
        ASSERT_EQ(::stat(installed_.c_str(), &st), 0);
        // The mask drops the file type and keeps the permission, set-id and sticky bits. The
        // expected 0751 is the mode install_old_program() gave the old file.
        EXPECT_EQ(st.st_mode & 07777, 0751u) << "the installed program's permissions are kept";
        EXPECT_EQ(names_in(app_), std::set<std::string>{"orvane"});
    }
}

TEST_F(UpdateInstall, AFailedInstallLeavesTheInstalledProgramUntouched) {
    // The script would run and end with 0, and a case below signs it with the right key, so only
    // the look at the program's format can refuse it.
    const std::string script = (root_ / "script").string();
    write_file(script, "#!/bin/sh\nexit 0\n");
    // The new program as built for another processor: only the header's machine differs.
    const std::string foreign = (root_ / "foreign").string();
    {
        std::string elf = read_file(kNewProgram);
        std::uint16_t machine = 0;
        std::memcpy(&machine, elf.data() + offsetof(Elf64_Ehdr, e_machine), sizeof machine);
        // On x86-64 the copy claims to be for AArch64, and on anything else for x86-64, so it is
        // foreign wherever the test runs.
        const std::uint16_t other = machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
        std::memcpy(elf.data() + offsetof(Elf64_Ehdr, e_machine), &other, sizeof other);
        write_file(foreign, elf);
    }
    struct Case {
        const char* name;
        // Runs after publish() and before offer(), so a signature changed here still gets into the
        // manifest. It may change the configuration instead, which is made afresh for each case.
        std::function<void(UpdateConfig&)> arrange;
        const char* error;
    };
    // The rows need a new program of more than 20000 bytes, or the size cap would not be reached,
    // and the two broken downloads send just its first 1000 bytes.
    const Case cases[] = {
        {"tampered program",
         [&](UpdateConfig&) {
             std::lock_guard lock(mutex_);
             std::string bytes = program_bytes_;
             // Flips a single bit in the middle. The length stays right and the signature is still
             // the one made for the original bytes, so only checking that signature can notice.
             bytes[bytes.size() / 2] ^= 0x20;
             program_reply_ = ScriptedHttpServer::answer(200, bytes);
         },
         "signature does not match"},
        {"signed with another key", [&](UpdateConfig&) { publish(kNewProgram, *other_key_); },
         "another minisign key"},
        {"tampered trusted comment",
         [&](UpdateConfig&) {
             std::lock_guard lock(mutex_);
             // The leading line break keeps the search from matching inside "untrusted comment: ".
             // The text searched for is 18 characters long, so the position found plus 18 is where
             // the comment's own text begins.
             const size_t at = signature_.find("\ntrusted comment: ") + 18;
             signature_.insert(at, "version:9.9.9 ");
         },
         "trusted comment does not verify"},
        {"malformed signature",
         [&](UpdateConfig&) {
             std::lock_guard lock(mutex_);
             // Has two lines where a minisign signature has four.
             signature_ = "untrusted comment: nothing\nRWQ=\n";
         },
         "signature is malformed"},
        {"signed, but not a program", [&](UpdateConfig&) { publish(script, *key_); },
         "not a Linux program"},
        {"signed, but for another processor", [&](UpdateConfig&) { publish(foreign, *key_); },
         "another kind of computer"},
        {"cut short",
         [&](UpdateConfig&) {
             std::lock_guard lock(mutex_);
             // Written out by hand because the head must promise the whole program while the body
             // ends after 1000 bytes and the connection closes.
             program_reply_.bytes =
                 "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(program_bytes_.size()) +
                 "\r\nConnection: close\r\n\r\n" + program_bytes_.substr(0, 1000);
         },
         "update download failed"},
        {"stalls after the head",
         [&](UpdateConfig&) {
             std::lock_guard lock(mutex_);
             // Sends the same 1000 bytes but announces no close and sets stall_after, so the
             // install has to end by its own time limits.
             program_reply_.bytes =
                 "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(program_bytes_.size()) +
                 "\r\n\r\n" + program_bytes_.substr(0, 1000);
             program_reply_.stall_after = true;
         },
         "update download failed"},
        {"larger than the cap", [&](UpdateConfig& c) { c.limits.max_program_bytes = 20000; },
         "larger than 20000 bytes"},
        {"a web page",
         [&](UpdateConfig&) {
             std::lock_guard lock(mutex_);
             program_reply_ = ScriptedHttpServer::answer(200, "<html>Moved</html>",
                                                         {{"Content-Type", "text/html"}});
         },
         "web page"},
        {"not found",
         [&](UpdateConfig&) {
             std::lock_guard lock(mutex_);
             program_reply_ = ScriptedHttpServer::answer(404, "gone");
         },
         "answered HTTP 404"},
        {"redirected to plain HTTP elsewhere",
         [&](UpdateConfig&) {
             std::lock_guard lock(mutex_);
             program_reply_ = ScriptedHttpServer::answer(
                 302, "", {{"Location", "http://192.0.2.1/orvane-1.4.11"}});
         },
         "plain HTTP to 192.0.2.1 refused"},
        {"no key built in", [&](UpdateConfig& c) { c.public_key.clear(); },
         "no update signature can be checked"},
        {"nothing newer", [&](UpdateConfig& c) { c.current_version = "1.4.11"; },
         "no update available"},
    };
    const std::string before = read_file(installed_);
    for (const Case& c : cases) {
        // Puts back the bytes, signature and reply that the previous case may have altered.
        publish(kNewProgram, *key_);
        UpdateConfig cfg = config();
        c.arrange(cfg);
        // Has to follow arrange(), since the manifest copies the signature as it stands at this
        // point.
        offer();
        auto installed = install_update(cfg, installed_);
        ASSERT_FALSE(installed) << c.name;
        EXPECT_NE(installed.error().find(c.error), std::string::npos)
            << c.name << ": " << installed.error();
        // The file must hold the same bytes, still run as the old program, and be alone in its
        // folder, with no partial download beside it.
        EXPECT_EQ(read_file(installed_), before) << c.name;
        EXPECT_EQ(run_installed(), 1) << c.name;
        EXPECT_EQ(names_in(app_), std::set<std::string>{"orvane"}) << c.name;
    }
}

// A genuine build signed long ago for its own version must not come back under a newer number:
// the signed trusted comment has to name exactly the version the manifest offers.
TEST_F(UpdateInstall, AGenuineBuildOfferedUnderAnotherVersionIsRefused) {
    struct Case {
        std::string comment;
        bool installs;
    };
    // The version has to match as a whole. 1.4.1 is the beginning of the offered 1.4.11, which is
    // itself the beginning of 1.4.111, so comparing beginnings alone would accept a wrong build.
    // Further text after a space is allowed, but a tail such as -rc.1 makes it another version. A
    // change of letter case or spacing is refused too.
    const Case cases[] = {
        {release_comment("1.4.11"), true},
        {release_comment("1.4.11") + " (demo) 2025-01-02", true},
        {release_comment("1.4.9"), false},  // an older release, replayed as 1.4.11
        {release_comment("1.4.1"), false},
        {release_comment("1.4.111"), false},
        {release_comment("1.4.11") + "-rc.1", false},
        {release_comment("1.4.11-rc.1"), false},
        {"orvane 1.4.11", false},
        {"ORVANE  1.4.11", false},
        {"1.4.11", false},
        {"timestamp:1700000000\tfile:orvane-1.4.11", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // An accepted comment has replaced the program, so each round starts from the old one.
        install_old_program(installed_);
        publish(kNewProgram, *key_, false, c.comment);
        offer("1.4.11");
        auto installed = install_update(config(), installed_);
        EXPECT_EQ(installed.ok(), c.installs) << "\"" << c.comment << "\"";
        EXPECT_EQ(run_installed(), c.installs ? 0 : 1) << "\"" << c.comment << "\"";
        // The second condition keeps error() from being read when an install succeeds against
        // expectation; the first check has reported that already.
        if (!c.installs && !installed) {
            EXPECT_NE(installed.error().find("signature"), std::string::npos) << installed.error();
        }
        EXPECT_EQ(names_in(app_), std::set<std::string>{"orvane"});
    }

    // An offer that is not newer is refused even when it reaches the install directly, with a
    // signature made for exactly that version.
    install_old_program(installed_);
    publish(kNewProgram, *key_, false, release_comment("1.4.10"));
    auto updater = Updater::create(config());
    ASSERT_TRUE(updater) << updater.error();
    for (const char* version : {"1.4.10", "1.4.9"}) {
        // Built by hand because check_update() answers null for a version that is not newer and so
        // would not lead to such an offer.
        UpdateOffer same{version, "1.4.10", std::nullopt,
                         server_->url() + "/downloads/orvane-1.4.11", signature_};
        auto installed = updater.value().download_and_install(same, installed_);
        ASSERT_FALSE(installed) << version;
        // Asking for this wording makes sure that the version comparison refused the offer, and
        // not a later step such as the signature check.
        EXPECT_NE(installed.error().find("not newer"), std::string::npos) << installed.error();
        EXPECT_EQ(run_installed(), 1) << version;
    }
}

TEST_F(UpdateInstall, SignatureFailuresCarryTheWordsTheDialogLooksFor) {
    publish(kNewProgram, *other_key_);
    offer();
    // This install has a key and downloads the program before the signature is found to be from
    // another key; it accounts for the one request counted below.
    auto wrong_key = install_update(config(), installed_);
    ASSERT_FALSE(wrong_key);
    EXPECT_NE(wrong_key.error().find("signature"), std::string::npos) << wrong_key.error();

    UpdateConfig unsigned_build = config();
    unsigned_build.public_key.clear();
    auto no_key = install_update(unsigned_build, installed_);
    ASSERT_FALSE(no_key);
    EXPECT_NE(no_key.error().find("signature"), std::string::npos) << no_key.error();
    // The count covers both installs. It stays at 1 because the one without a key is refused
    // before its download.
    EXPECT_EQ(program_requests(), 1u) << "a build without a key downloads nothing";
}

TEST_F(UpdateInstall, AnUnwritableProgramFolderGivesThePermissionText) {
    offer();
    // Without write permission no entry can be made, renamed or removed in the folder. The program
    // in it can still be read and run, which the checks below rely on.
    fs::permissions(app_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Declared outside the block so that the result outlives the lowered rights; its first value
    // is a failure that does not match the expected text.
    Result<std::string> installed = make_error("not run");
    {
        // Only this thread is lowered, along with threads it starts meanwhile. Folder work handed
        // to a thread that was already running would keep root's rights, and the install would not
        // be refused.
        WithoutDacOverride as_a_user;
        installed = install_update(config(), installed_);
    }
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("Permission denied (os error 13)"), std::string::npos)
        << installed.error();
    EXPECT_EQ(run_installed(), 1);
    EXPECT_EQ(names_in(app_), std::set<std::string>{"orvane"});
}

TEST_F(UpdateInstall, WhatAKilledInstallLeftIsRemovedWithoutFollowingItsLinks) {
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    write_file((outside / "keep").string(), "precious");
    // Imitates an interrupted install: half a program, a subfolder, and links at two depths that
    // lead out of the program's folder, one to a folder and one to a file.
    const fs::path leftover = app_ / std::string(kWorkingFolderName);
    fs::create_directories(leftover / "sub");
    write_file((leftover / "orvane").string(), "half a program");
    fs::create_symlink(outside, leftover / "to-folder");
    fs::create_symlink(outside / "keep", leftover / "sub" / "to-file");
    offer();
    auto installed = install_update(config(), installed_);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(run_installed(), 0);
    EXPECT_EQ(names_in(app_), std::set<std::string>{"orvane"});
    // Clearing the leftover by following to-folder would have deleted this file. The links
    // themselves must go and what they point to must stay.
    EXPECT_EQ(read_file((outside / "keep").string()), "precious");
}

TEST_F(UpdateInstall, ABundleHasItsWorkingFolderAndTmpdirOnlyWhileTheInstallRuns) {
    const fs::path apps = root_ / "Applications";
    const fs::path exe = apps / "ORVANE.app" / "Contents" / "MacOS" / "ORVANE";
    fs::create_directories(exe.parent_path());
    install_old_program(exe.string());
    // For a bundle the working folder is expected beside ORVANE.app, in the folder that holds it,
    // and not next to the executable deep inside.
    const std::string working = (apps / ".orvane-update-tmp").string();
    std::optional<std::string> tmpdir_seen;
    bool folder_seen = false;
    // The manifest is requested in the middle of install_update(), which makes this hook the place
    // to see the folder and TMPDIR while they exist. It writes to the locals above, so they must
    // outlive the requests.
    on_request_ = [&](const ScriptedHttpServer::Request& r) {
        if (r.target == "/downloads/latest.json") {
            const char* t = std::getenv("TMPDIR");
            tmpdir_seen = t ? std::optional<std::string>(t) : std::nullopt;
            folder_seen = fs::is_directory(working);
        }
    };
    struct Case {
        const char* name;
        std::optional<std::string> tmpdir_before;
        std::string current_version;  // 1.4.11 makes the install fail
    };
    const Case cases[] = {
        {"TMPDIR set, install fails", "/var/tmp/custom", "1.4.11"},
        {"TMPDIR unset, install fails", std::nullopt, "1.4.11"},
        {"TMPDIR set, install succeeds", "/var/tmp/custom", "1.4.10"},
    };
    const char* original = std::getenv("TMPDIR");
    // The value is copied because the setenv and unsetenv calls below may invalidate the pointer
    // from getenv.
    const std::optional<std::string> saved =
        original ? std::optional<std::string>(original) : std::nullopt;
    for (const Case& c : cases) {
        c.tmpdir_before ? ::setenv("TMPDIR", c.tmpdir_before->c_str(), 1) : ::unsetenv("TMPDIR");
        // The successful case replaces the program, so the old one is put back whatever the order
        // of the rows.
        install_old_program(exe.string());
        offer();
        // What an earlier round saw is cleared, or it could satisfy the checks when this round
        // makes no request.
        tmpdir_seen.reset();
        folder_seen = false;
        UpdateConfig cfg = config();
        cfg.current_version = c.current_version;
        auto installed = install_update(cfg, exe.string());
        // A running version of 1.4.11 equals the offer, so there is nothing to install. The
        // manifest has been fetched by then, and the folder and TMPDIR must have been set up in
        // the failing cases too.
        EXPECT_EQ(installed.ok(), c.current_version == "1.4.10") << c.name;
        EXPECT_EQ(tmpdir_seen, working) << c.name;
        EXPECT_TRUE(folder_seen) << c.name;
        const char* after = std::getenv("TMPDIR");
        // An unset variable must be unset again afterwards, not left empty; the optional keeps the
        // two apart.
        EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, c.tmpdir_before)
            << c.name;
        EXPECT_FALSE(fs::exists(working)) << c.name;
        EXPECT_EQ(names_in(apps), std::set<std::string>{"ORVANE.app"}) << c.name;
    }
    // The checks in the loop do not leave the test, so the variable is restored for later tests
    // even after one has failed.
    saved ? ::setenv("TMPDIR", saved->c_str(), 1) : ::unsetenv("TMPDIR");
}

TEST_F(UpdateInstall, ACopyRunningFromADiskImageIsRefusedWithoutAskingTheStation) {
    offer();
    // The test makes no program at this path, so the refusal has to rest on the path alone.
    auto installed = install_update(config(), "/Volumes/ORVANE/ORVANE.app/Contents/MacOS/ORVANE");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), kDiskImageText);
    // Has to come before the check below, which does send a request.
    EXPECT_TRUE(server_->requests().empty());
    // The check alone still works there.
    EXPECT_TRUE(check_update(config()));
}

TEST_F(UpdateInstall, FindsABundleOnlyInItsLayout) {
    struct Case {
        const char* exe;
        std::optional<std::string> bundle;
    };
    // A bundle is recognised by a named .app folder followed by Contents, MacOS and the
    // executable's name, and the answer is the path up to and including the .app folder. A
    // trailing slash leaves no executable name, and a ".." between the parts breaks the pattern
    // although the other names are present.
    const Case cases[] = {
        {"/Applications/ORVANE.app/Contents/MacOS/ORVANE", "/Applications/ORVANE.app"},
        {"/Volumes/ORVANE/ORVANE.app/Contents/MacOS/ORVANE", "/Volumes/ORVANE/ORVANE.app"},
        {"/usr/local/bin/orvane", std::nullopt},
        {"/opt/orvane/a/b/orvane", std::nullopt},
        {"/.app/Contents/MacOS/ORVANE", std::nullopt},  // no name before ".app"
        {"/Contents/MacOS/ORVANE", std::nullopt},
        {"/A.app/Contents/MacOS/", std::nullopt},
        {"/A.app/Contents/../MacOS/ORVANE", std::nullopt},
        {"ORVANE", std::nullopt},
    };
    for (const Case& c : cases) {
        // Only the text of the path matters here, as none of these files is made by the test.
        EXPECT_EQ(find_app_bundle(c.exe), c.bundle) << c.exe;
    }
}

TEST_F(UpdateInstall, InstallsWhatTheDemoStationPublishes) {
    auto station = test::DemoStation::launch();
    ASSERT_TRUE(station) << station.error();
    // Prepared without publish(), which feeds the scripted server; here the demo station does the
    // serving.
    const std::string program = (root_ / "orvane-1.4.11").string();
    fs::copy_file(kNewProgram, program);
    auto sig = key_->sign(program, false, release_comment("1.4.11"));
    ASSERT_TRUE(sig);
    // The station is told only the program's path, so the signature is placed beside it under the
    // same name with .minisig added.
    write_file(program + ".minisig", sig.value());
    ASSERT_TRUE(station.value()->publish_update({{"version", "1.4.11"}, {"file", program}}));
    // The key and limits of the fixture are kept and only the endpoint moves to the demo station,
    // so its manifest and signature go through the same checks.
    UpdateConfig cfg = config();
    cfg.endpoint = station.value()->origin() + "/downloads/latest.json";
    auto offer = check_update(cfg);
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_EQ(offer.value()["version"], "1.4.11");
    auto installed = install_update(cfg, installed_);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(run_installed(), 0);
}

TEST(UpdateRestart, StartsTheInstalledPathWithTheSameArgumentsAndNoInheritedFiles) {
    const TempFolder temp("orvane-restart");
    const fs::path& dir = temp.path();
    const std::string report = (dir / "report").string();
    const std::string program = (dir / "program").string();
    // The script writes its arguments one to a line and then the descriptors it has open. $$ is
    // the shell's own process number, so ls lists the shell's descriptors and not those of ls.
    write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + report + "\nls /proc/$$/fd >> " +
                            report + "\n");
    ::chmod(program.c_str(), 0700);
    // A successful restart replaces the whole process, so it is tried in a child and the test
    // lives on to read the report.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A descriptor opened without close-on-exec, as a careless library might.
        const int fd = ::open("/dev/null", O_RDONLY);
        ::dup2(fd, 77);
        Status restarted = restart_program(program);
        ::_exit(restarted ? 2 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // If restart_program() returns, the child ends with 2 or 3, so 0 means that the script took
    // over and ran to its end.
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::string expected;
    // The child is a fork and has the same arguments as this process. They are stored with a NUL
    // after each: "prog", "-a" and "-b" take 11 bytes, the search starts at 5, and "-a" and "-b"
    // become a line each before start reaches 11.
    const std::string cmdline = read_file("/proc/self/cmdline");
    size_t start = cmdline.find('\0') + 1;  // the arguments after the program's name
    while (start < cmdline.size()) {
        const size_t end = cmdline.find('\0', start);
        expected += cmdline.substr(start, end - start) + "\n";
        start = end + 1;
    }
    const std::string seen = read_file(report);
    // Only the beginning is compared because the list of descriptors follows. Without arguments
    // the expected text is empty and this check holds for whatever was written.
    EXPECT_EQ(seen.substr(0, expected.size()), expected);
    // The line breaks on both sides keep a descriptor such as 177 from matching.
    EXPECT_EQ(seen.find("\n77\n"), std::string::npos) << seen;
}

TEST(UpdateRestart, HandsOverJustBeforeTheStartAndTakesBackWhenTheStartFails) {
    const TempFolder temp("orvane-restart");
    const fs::path& dir = temp.path();
    const std::string log = (dir / "log").string();
    const std::string program = (dir / "program").string();
    write_file(program, "#!/bin/sh\necho started >> " + log + "\n");
    ::chmod(program.c_str(), 0700);
    struct Case {
        const char* name;
        std::string path;
        int status;  // the started program's, or 4 for a failure that names the restart
        const char* log;
    };
    // The log keeps the order of events: the release comes before the program's first line, and a
    // failed start is followed by the retake. A start that works must not log a retake.
    const Case cases[] = {
        {"started", program, 0, "release\nstarted\n"},
        {"cannot start", (dir / "missing").string(), 4, "release\nretake\n"},
    };
    for (const Case& c : cases) {
        // The callbacks and the script only append, so lines from the previous case would spoil
        // the comparison.
        fs::remove(log);
        // The child leaves with _exit, which runs no exit handlers and does not write out buffered
        // output copied from the test process.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Writes straight to the file and closes it, since text in a stdio buffer would be
            // lost when the new program replaces the process.
            const auto note = [&log](const char* line) {
                const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                (void)!::write(fd, line, std::strlen(line));
                ::close(fd);
            };
            RestartHandover handover{[&] { note("release\n"); }, [&] { note("retake\n"); }};
            // Comes back only when the program did not start; the child then ends with 4 if the
            // error names the restart and with 3 otherwise.
            Status restarted = restart_program(c.path, handover);
            ::_exit(!restarted && restarted.error().find("could not restart") != std::string::npos
                        ? 4
                        : 3);
        }
        int status = 0;
        // Waiting for the child first makes sure that the log is complete before it is read.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
        EXPECT_EQ(read_file(log), c.log) << c.name;
    }
}

}  // namespace
}  // namespace orvane::update
