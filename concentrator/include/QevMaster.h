/* QevMaster: the concentrator driver's exports and the messages it sends to the host's
   window. Every export is stdcall and returns 1 when accepted or a negative code. */
#ifndef QEVMASTER_H
#define QEVMASTER_H

#include <stdint.h>

#if defined(_WIN32)
#define QEV_API __stdcall
#else
#define QEV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sent when a slave keeps failing after ten master resets: wParam slave * 1000 + 11. */
#define MM_EVENTO_FALHA_COM_SLAVE 0xC011
/* Posted (not sent) as the polling thread ends: wParam 1011, lParam 0. */
#define MM_EVENTO_THREAD_FINALIZADA 0xC016

int32_t QEV_API WindowHandle(uint32_t hwnd);
int32_t QEV_API PostRecebido(void);
int32_t QEV_API OpenDevice(int32_t master);
int32_t QEV_API SetNumSlaves(int32_t slaves);
int32_t QEV_API CloseDevice(void);

/* 1405: version 1.4.0.5. */
int32_t QEV_API VersaoDaMaster(void);
int32_t QEV_API VersaoDaDLL(void);
int32_t QEV_API VersaoDoDevice(void);
int32_t QEV_API VersaoQevMaster(void);
int32_t QEV_API VersaoDLL(void);

#ifdef __cplusplus
}
#endif

#endif
