// The bridge on a real web view showing a document at the application scheme: events reach the
// document's listeners, calls are answered or refused, and what the host sends is data.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/bridge_dispatch.hpp"
#include "platform/linux/gtk_main_window.hpp"
#include "platform/linux/webkit_bridge.hpp"
#include "platform/linux/webkit_document.hpp"
#include "platform/worker_pool.hpp"
#include "support/file_contents.hpp"
#include "support/main_loop.hpp"
#include "support/stub_host_services.hpp"
#include "support/temp_folder.hpp"
#include "support/test_document.hpp"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page keeps what it heard in its title, where the test can read it.
constexpr const char* kPage = R"(<!doctype html>
<meta charset="utf-8">
<script>
  const host = window.__ORVANE__;
  const show = (text) => { document.title = text; };
  const names = ['ask-quit', 'window-moved', 'autostart-changed'];
  Promise.all(names.map((n) => host.event.listen(n, (e) => show(e.event + ' ' + JSON.stringify(e.payload)))))
    .then(() => show('listening'), (e) => show('listen refused: ' + e));
  window.calls = async (list) => {
    const out = [];
    for (const [name, args] of list) {
      try {
        out.push({ answer: await host.invoke(name, args) });
      } catch (e) {
        out.push({ refusal: e });
      }
    }
    show('calls ' + JSON.stringify(out));
  };
</script>
)";

// The list is chosen to separate two refusals. not_built_yet is permitted here but gets "not
// available", while open_input_permissions is left out and gets "not allowed".
constexpr const char* kPermissions[] = {"event:listen",     "command:stream_proxy_base",
                                        "command:quit_app", "command:not_built_yet",
                                        "command:deep",     "command:echo",
                                        "app:name"};

// What a hostile answer could try: close the string, the script or the page.
constexpr const char* kHostileText = R"(</script><script>document.title='owned'</script>'");"\)";

// Stands in for the host: it counts quit requests and gives a fixed relay address, so answers can
// be compared exactly.
class RecordingServices final : public test::StubHostServices {
  public:
    void quit() override { ++quits; }
    std::string relay_base() const override { return "http://127.0.0.1:18765"; }
    bool left_button_down() const override { return false; }
    net::StationEndpoints station() const override { return {}; }
    std::optional<Result<json>> window_operation(std::string_view, const json&) override {
        return std::nullopt;
    }
    int quits = 0;
};

// A row answering what `make` builds, where the answer is made (copying a deep value would
// itself recurse once per level).
commands::CommandRow answering(std::string_view name, commands::Place place,
                               nlohmann::ordered_json (*make)()) {
    // Three nested steps: reading the arguments gives a Start, the Start gives a Work, and the
    // Work makes the answer. Each lambda captures just the function pointer, so the value does not
    // exist until the last step runs.
    return {name, place, [make](const ArgReader&) -> Result<commands::Start> {
                return commands::Start([make](HostServices&) -> Result<commands::Work> {
                    return commands::Work([make]() -> commands::Answer { return make(); });
                });
            }};
}

// Wraps an empty array 100000 times, which gives 100001 levels, far past the 256 that the refusal
// message names.
nlohmann::ordered_json nested_arrays() {
    auto deep = nlohmann::ordered_json::array();
    for (int i = 0; i < 100000; ++i) {
        auto outer = nlohmann::ordered_json::array();
        // Moving keeps each round cheap. A copy here would walk all the levels built so far. The
        // moved-from variable gets its new value on the next line.
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    return deep;
}

// The real command table, and two commands that only tests serve.
std::vector<commands::CommandRow> commands_with_test_rows() {
    // Copies the real rows, so the added ones do not touch the shared table.
    std::vector<commands::CommandRow> rows(commands::table().begin(), commands::table().end());
    rows.push_back(answering("deep", commands::Place::Pool, nested_arrays));
    rows.push_back(answering("echo", commands::Place::MainThread,
                             [] { return nlohmann::ordered_json(kHostileText); }));
    return rows;
}

class BridgeOnAWebView : public testing::Test {
  protected:
    void SetUp() override {
        // The page carries its script inline, so the policy has to allow 'unsafe-inline' or the
        // script would not run.
        DocumentViewSetup setup{AssetStore(document.assets()),
                                "default-src 'self'; script-src 'self' 'unsafe-inline'",
                                (data_dir / "data").string(), (data_dir / "cache").string()};
        WebKitWebView* view = create_document_view(setup);
        window = create_main_window(nullptr, view, {"bridge test", std::nullopt, ""});
        // The bridge is attached before the document loads, because the page's script reads
        // window.__ORVANE__ as soon as it runs.
        bridge = attach_webkit_bridge(view, test::source_file("ui/bridge.js"), dispatcher);
        load_document(view);
        window->show();
        // The page shows this title after all three listen calls have resolved. An event sent
        // earlier could find no listener. If a listen call is refused, the title says so and
        // appears in the failure message.
        ASSERT_TRUE(title_becomes("listening")) << title();
    }
    void TearDown() override {
        // The bridge was attached to the window's view, so it goes before the window. The short
        // loop run afterwards lets pending teardown work finish before the next test.
        bridge.reset();
        window.reset();
        test::run_loop_for(100ms);
    }

    std::string title() {
        // WebKit gives a null title while the page has none, and a std::string must not be built
        // from null.
        const char* t = webkit_web_view_get_title(webkit_view_of(*window));
        return t != nullptr ? t : "";
    }
    bool title_becomes(const std::string& expected) {
        return test::run_loop_until([&] { return title() == expected; }, 20s);
    }
    bool title_starts(const std::string& prefix) {
        return test::run_loop_until([&] { return title().rfind(prefix, 0) == 0; }, 20s);
    }

    // Makes the calls from the page, one after another, and answers what each got.
    json calls_from_the_page(const json& list) {
        // JSON text is also a valid JavaScript expression, so the dumped list can stand as the
        // argument as it is.
        const std::string script = "window.calls(" + list.dump() + ")";
        webkit_web_view_evaluate_javascript(webkit_view_of(*window), script.c_str(), -1, nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        // The script's own result is not collected; the outcomes come back through the title. On a
        // timeout the caller gets a JSON null, which its is_array check catches. The title must
        // not already begin with "calls " when this is called, or the wait would end on old
        // outcomes.
        if (!title_starts("calls "))
            return nullptr;
        // Skips the six characters of "calls " and parses the rest.
        return json::parse(title().substr(6));
    }

    // Members are built in the order they are declared. The dispatcher is built from services and
    // rows, and data_dir refers into temp, so those must stay above their users.
    test::TestDocument document{{"index.html", "text/html", kPage}};
    test::TempFolder temp{"orvane-native"};
    const fs::path& data_dir = temp.path();
    RecordingServices services;
    std::vector<commands::CommandRow> rows = commands_with_test_rows();
    BridgeDispatcher dispatcher{kPermissions, services, run_blocking, rows};
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WebBridge> bridge;
};

TEST_F(BridgeOnAWebView, EventsReachTheDocumentsListenersWithTheirPayloads) {
    EventSink& events = *bridge;
    events.emit(HostEvent::AskQuit);
    // An event without a payload reaches the listener with null.
    EXPECT_TRUE(title_becomes("ask-quit null")) << title();
    // The two numbers become the x and y fields of one object.
    events.emit(HostEvent::WindowMoved, 12, -34);
    EXPECT_TRUE(title_becomes(R"(window-moved {"x":12,"y":-34})")) << title();
    events.emit(HostEvent::AutostartChanged, true);
    EXPECT_TRUE(title_becomes("autostart-changed true")) << title();
    // A payload of the wrong shape never reaches the document.
    events.emit(HostEvent::AskQuit, false);
    events.emit(HostEvent::WindowMoved);
    // The title still reads "autostart-changed true" from before, so the wait below ends when the
    // well-formed event arrives.
    events.emit(HostEvent::AskQuit);
    EXPECT_TRUE(title_becomes("ask-quit null")) << title();
}

// The page makes the six calls one after another and records each as an answer or a refusal, so
// outcomes[i] belongs to the i-th call. A refused call does not stop those after it.
TEST_F(BridgeOnAWebView, CallsAreAnsweredOrRefusedAndAnswersStayData) {
    const json outcomes = calls_from_the_page(json::array({
        {"stream_proxy_base", json::object()},
        {"echo", json::object()},
        {"deep", json::object()},
        {"not_built_yet", json::object()},
        {"open_input_permissions", json::object()},
        {"quit_app", json::object()},
    }));
    ASSERT_TRUE(outcomes.is_array()) << title();
    ASSERT_EQ(outcomes.size(), 6u) << outcomes.dump();
    EXPECT_EQ(outcomes[0], json({{"answer", "http://127.0.0.1:18765"}}));
    // The text must come back character for character. Had it run as script, it would have set the
    // title to "owned" instead.
    EXPECT_EQ(outcomes[1], json({{"answer", kHostileText}}));
    EXPECT_EQ(outcomes[2],
              json({{"refusal", "command deep: answer is nested more than 256 levels deep"}}));
    EXPECT_EQ(outcomes[3], json({{"refusal", "command not_built_yet is not available"}}));
    EXPECT_EQ(outcomes[4], json({{"refusal", "command open_input_permissions is not allowed"}}));
    // A command with no result answers null, which is distinct from a refusal. The count below
    // shows that the call reached the host once.
    EXPECT_EQ(outcomes[5], json({{"answer", nullptr}}));
    EXPECT_EQ(services.quits, 1);
}

}  // namespace
}  // namespace orvane::platform
