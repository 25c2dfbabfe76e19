/*
 * Maps the plat::Window send and post calls onto the Win32 ANSI message functions, turning each
 * 32-bit handle value into an HWND first; SystemWindow hands out one function-local static
 * instance.
 */
#include "platform/window.h"

#include <windows.h>

namespace plat {
namespace {

// Window handles are 32-bit values, sign-extended where pointers are wider.
HWND ToHwnd(uint32_t hwnd) {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(hwnd)));
}

class Win32Window final : public Window {
  public:
    int32_t Send(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam) override {
        return static_cast<int32_t>(SendMessageA(ToHwnd(hwnd), msg, wparam, lparam));
    }
    bool Post(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam) override {
        return PostMessageA(ToHwnd(hwnd), msg, wparam, lparam) != 0;
    }
};

}  // namespace

Window& SystemWindow() {
    // Built on the first call and shared by every later one.
    static Win32Window window;
    return window;
}

}  // namespace plat
