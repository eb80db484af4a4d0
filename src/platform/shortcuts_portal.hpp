#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "shortcuts/portal_shortcuts.hpp"

namespace orvane::platform {

// The desktop's global-shortcuts portal, the only way to keys of the whole desktop in a Wayland
// session. One portal session serves the program's life where the desktop lets a session be
// bound again; one that binds once per session (GNOME) gets a fresh session for a new set. The
// desktop, not the program, decides which trigger each shortcut gets. Made, used and destroyed on
// the main thread; its callbacks come on the main thread.
class ShortcutsPortal {
  public:
    using Bound = Result<std::vector<shortcuts::PortalBound>>;
    // A shortcut of ours was pressed (its stable id).
    using Activated = std::function<void(const std::string& id)>;
    // The desktop changed what it holds of ours (its settings, say).
    using Changed = std::function<void(const std::vector<shortcuts::PortalBound>&)>;
    using Done = std::function<void(Bound)>;

    // Starts looking for the portal on the session bus at once; `bind` waits for that. `app_id`
    // is the desktop file's name without ".desktop", told to a portal that asks for it.
    static std::unique_ptr<ShortcutsPortal> start(std::string app_id, Activated activated,
                                                  Changed changed);
    ~ShortcutsPortal();
    ShortcutsPortal(const ShortcutsPortal&) = delete;
    ShortcutsPortal& operator=(const ShortcutsPortal&) = delete;

    // Replaces every shortcut of our session with the slots that have a trigger, and answers
    // what the desktop then holds, once. Refused with the reason when there is no portal or it
    // lacks global shortcuts, when the desktop refuses, or when it does not answer in time.
    void bind(std::vector<shortcuts::PortalSlot> slots, Done done);

    struct Impl;

  private:
    ShortcutsPortal();
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform
