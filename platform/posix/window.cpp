/*
 * Passes window messages to the host; Send returns the host's result as it is, Post turns any
 * nonzero result into true. SystemWindow makes one instance.
 */
#include "platform/window.h"

#include "hostwin.h"

namespace plat {
namespace {

class HostWindow final : public Window {
  public:
    int32_t Send(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam) override {
        return HostWindowSend(hwnd, msg, wparam, lparam);
    }
    bool Post(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam) override {
        return HostWindowPost(hwnd, msg, wparam, lparam) != 0;
    }
};

}  // namespace

Window& SystemWindow() {
    static Window* const window = new HostWindow;
    return *window;
}

}  // namespace plat
