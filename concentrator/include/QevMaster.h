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

/* Messages to the host's window. All are sent (SendMessage) but 0xC016, which is posted.
   wParam is slave * 1000 + pump * 10 + nozzle unless said otherwise. */
#define MM_EVENTO_BOMBA_ERRO_INDEFINIDO 0xC000
#define MM_EVENTO_BOMBA_PRONTA 0xC001
#define MM_EVENTO_BOMBA_NAO_RESPONDE 0xC002
#define MM_EVENTO_BOMBA_PEDE_AUTORIZACAO 0xC003
#define MM_EVENTO_BOMBA_LIBERADA 0xC004
#define MM_EVENTO_BOMBA_ABASTECENDO 0xC005
#define MM_EVENTO_BOMBA_ABASTECEU 0xC006
#define MM_EVENTO_BOMBA_BLOQUEADA 0xC007
#define MM_EVENTO_BOMBA_DESBLOQUEADA 0xC008
#define MM_EVENTO_BOMBA_RESERVADA_PREPAG 0xC009
#define MM_EVENTO_BOMBA_TROCOU_PRECO 0xC00A
#define MM_EVENTO_BOMBA_ENVIOU_PRECO 0xC00B
#define MM_EVENTO_BOMBA_ENVIOU_VOLUME 0xC00C
#define MM_EVENTO_BOMBA_ENVIOU_TOTAL 0xC00D
#define MM_EVENTO_BOMBA_ENVIOU_PRECO_FA 0xC00E
#define MM_EVENTO_BOMBA_ENVIOU_VOLUME_FA 0xC00F
#define MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA 0xC010
/* wParam slave * 1000 + 11: the slave keeps failing after ten master resets. */
#define MM_EVENTO_FALHA_COM_SLAVE 0xC011
#define MM_EVENTO_SLAVE_CONFIG 0xC012
#define MM_EVENTO_SLAVE_VERSAO 0xC013
#define MM_EVENTO_MENSAGEM_INDEFINIDA 0xC015
/* Posted as the polling thread ends: wParam 1011, lParam 0. */
#define MM_EVENTO_THREAD_FINALIZADA 0xC016
#define MM_EVENTO_RESET_SLAVE 0xC017
#define MM_EVENTO_BOMBA_ENVIOU_PRECO_OFF 0xC018
#define MM_EVENTO_BOMBA_ENVIOU_VOLUME_OFF 0xC019
#define MM_EVENTO_BOMBA_ENVIOU_TOTAL_OFF 0xC01A
#define MM_EVENTO_BOMBA_HORA_ABASTECEU_OFF 0xC01B
#define MM_EVENTO_BOMBA_DATA_ABASTECEU_OFF 0xC01C
#define MM_EVENTO_BOMBA_ABASTECEU_OFF 0xC01D
#define QEV_SLAVE_INFORMOU_EVENTO 0xC01E
#define MM_EVENTO_CODIGO_ESPECIAL 0xC01F
#define MM_EVENTO_RETORNO_ESPECIAL_1 0xC020
#define MM_EVENTO_RETORNO_ESPECIAL_2 0xC021
#define MM_EVENTO_RETORNO_ESPECIAL 0xC022
#define MM_EVENTO_BOMBA_ENVIOU_PRECO_2 0xC023
#define MM_EVENTO_BOMBA_ENVIOU_VOLUME_2 0xC024
#define MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI_2 0xC025
#define MM_EVENTO_BOMBA_ENVIOU_TOTAL_2 0xC026
#define MM_EVENTO_BOMBA_HORA_ABASTECEU_2 0xC027
#define MM_EVENTO_BOMBA_DATA_ABASTECEU_2 0xC028
#define MM_EVENTO_BOMBA_ABASTECEU_2 0xC029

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

/* Commands: 1 when handed to the polling thread, else a negative code. */
/* The commands that wait for the polling thread fill its queue: this one is refused. */
#define QEV_RETORNO_FILA_CHEIA (-16)
int32_t QEV_API ConfiguraSlave(int32_t modo_sl, int32_t bo);
int32_t QEV_API ConfigConcentradorQev(int32_t sl, int32_t bo, int32_t modo, int32_t tipo);
int32_t QEV_API AutorizacaAbastecimento(int32_t sl, int32_t bo, int32_t bi);
int32_t QEV_API ProgramaPrePago(int32_t sl, int32_t bo, int32_t bi, int32_t volume, int32_t tipo);
int32_t QEV_API TravaBomba(int32_t sl, int32_t bo);
int32_t QEV_API DesTravaBomba(int32_t sl, int32_t bo);
int32_t QEV_API SolicitaVersaoSlave(int32_t sl);
int32_t QEV_API TrocaPreco(int32_t sl, int32_t bo, int32_t bi, int32_t preco, int32_t tipo);
int32_t QEV_API SolicitaUltimoAbastecimento(int32_t sl, int32_t bo, int32_t bi);
int32_t QEV_API SolicitaPrecoPorLitro(int32_t sl, int32_t bo, int32_t bi);
int32_t QEV_API SolicitaTotalizador(int32_t sl, int32_t bo, int32_t bi);
int32_t QEV_API ConfigTotalizador(int32_t sl, int32_t bo, int32_t bi, int32_t total);
int32_t QEV_API ObtemStatusBomba(int32_t sl, int32_t bo);
int32_t QEV_API CmdEspecial(int32_t sl, int32_t bo, int32_t bi, int32_t codigo, int32_t valor,
                            int32_t valor2, int32_t valor3);

#ifdef __cplusplus
}
#endif

#endif
