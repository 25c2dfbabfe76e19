/* A stand-in for the window manager on POSIX: window handles for hosts of the drivers, and
   their sent and posted messages. C linkage, so any host can use it. */
#ifndef HOSTWIN_H
#define HOSTWIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*HostWindowProc)(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam,
                                  void* ctx);

/* A new window whose messages go to proc; the handle is neither 0 nor 0xFFFFFFFF. */
uint32_t HostWindowCreate(HostWindowProc proc, void* ctx);
/* Queued messages of a destroyed window are dropped; a send to it returns 0. */
void HostWindowDestroy(uint32_t hwnd);
/* Delivers the window's posted messages on the caller's thread, waiting up to timeout_ms
   for the first one; returns how many it delivered. */
int HostWindowPump(uint32_t hwnd, int timeout_ms);

/* Calls the procedure on the caller's thread and returns its result (0 for no window). */
int32_t HostWindowSend(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam);
/* Queues the message for HostWindowPump; 1 when queued, 0 for no window. */
int HostWindowPost(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam);

#ifdef __cplusplus
}
#endif

#endif
