#pragma once

#include <functional>

namespace orvane::platform {

// Runs `start` so that a web process the web view starts meanwhile reaches no session bus.
// The web view bridges a playing document to the desktop's media controls on its own, from the
// web process and with no setting to turn that off; the program's own media controls are the
// only entry the desktop should show. Nothing else in the web process needs that bus: it talks
// to the rest of the program over its own channel. Main thread only; the environment is whole
// again when this returns.
void without_web_process_session_bus(const std::function<void()>& start);

}  // namespace orvane::platform
