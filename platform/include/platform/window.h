#pragma once
#include <cstdint>

namespace plat {

// The host's window as the drivers reach it: a 32-bit handle and its messages.
class Window {
  public:
    virtual ~Window() = default;
    // Waits until the window procedure has returned.
    virtual int32_t Send(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam) = 0;
    // Queues the message and returns at once.
    virtual bool Post(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam) = 0;
};

Window& SystemWindow();

}  // namespace plat
