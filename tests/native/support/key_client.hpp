#pragma once
// Free of X11 headers, which define macros (Status, None, Bool) that clash with the program's.

#include <memory>

namespace orvane::test {

// Another program on the test's display that holds keys of its own, as a desktop's shortcuts or
// volume control do; it lets them go when it ends.
class KeyClient {
  public:
    KeyClient();
    ~KeyClient();
    KeyClient(const KeyClient&) = delete;
    KeyClient& operator=(const KeyClient&) = delete;

    // Takes the key (an X keysym) with exactly these modifiers; true when the server grants it.
    bool grab(unsigned long keysym, unsigned modifiers);

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace orvane::test
