/* Vormic: the pump-module driver's exports and the messages it sends to the host's window.
   Every export is stdcall, exported by its plain name, and returns 1 when accepted or a
   negative code. Module, pump and nozzle count by their low byte. */
#ifndef VORMIC_H
#define VORMIC_H

#include <stdint.h>

#if defined(_WIN32)
#define VORMIC_API __stdcall
#else
#define VORMIC_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
/* A tag: 16 hexadecimal digits as 16-bit UTF-16 units (not wchar_t, which POSIX makes
   32-bit), ended by a zero unit. */
typedef char16_t VormicTagChar;
#else
typedef uint16_t VormicTagChar;
#endif

/* Messages to the host's window. All are sent (SendMessage) but 0xC016, which is posted.
   wParam is module * 100 + pump * 10 + nozzle, or module * 100 for a whole module. */
#define MM_EVENTO_THREAD_FINALIZADA 0xC016 /* wParam 1011, lParam 0 */
#define MM_EVENTO_CODIGO_ESPECIAL 0xC01F
#define MM_EVENTO_RETORNO_ESPECIAL_1 0xC020
#define MM_EVENTO_RETORNO_ESPECIAL_2 0xC021
#define MM_EVENTO_RETORNO_ESPECIAL 0xC022
#define MM_EVENTO_BOMBA_ERRO_INDEFINIDO 0xC034
#define MM_EVENTO_BOMBA_NAO_RESPONDE 0xC035
#define MM_EVENTO_BOMBA_PEDE_AUTORIZACAO 0xC036
#define MM_EVENTO_BOMBA_LIBERADA 0xC037
#define MM_EVENTO_BOMBA_RESERVADA_PREPAGO 0xC038
#define MM_EVENTO_BOMBA_ABASTECENDO 0xC039
#define MM_EVENTO_BOMBA_BLOQUEADA 0xC03A
#define MM_EVENTO_BOMBA_DESBLOQUEADA 0xC03B
#define MM_EVENTO_BOMBA_PRONTA 0xC03C
#define MM_EVENTO_BOMBA_TROCOU_PRECO 0xC03D
#define MM_EVENTO_BOMBA_ENVIOU_PRECO 0xC03E
#define MM_EVENTO_BOMBA_ENVIOU_VOLUME 0xC03F
#define MM_EVENTO_BOMBA_ENVIOU_TOTAL 0xC040
#define MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI 0xC041
#define MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN 0xC042
#define MM_EVENTO_BOMBA_ENVIOU_VOLUME_ABAST 0xC043
#define MM_EVENTO_BOMBA_ENVIOU_PRECO_ABAST 0xC044
#define MM_EVENTO_BOMBA_HORA_ABASTECEU 0xC045
#define MM_EVENTO_BOMBA_DATA_ABASTECEU 0xC046
#define MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_1 0xC047
#define MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_2 0xC048
#define MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_3 0xC049
#define MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_1 0xC04A
#define MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_2 0xC04B
#define MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_3 0xC04C
#define MM_EVENTO_BOMBA_FLAG_ABAST 0xC04D
#define JEX_INFO_NUM_ABAST_FLASH 0xC04E
#define MM_EVENTO_BOMBA_ABASTECEU 0xC04F
#define MM_JEX_EVENTO_NUM_ABAST_OFF 0xC050
#define MM_JEX_EVENTO_ERRO_CRC_TAB 0xC051
#define MM_JEX_EVENTO_INFO_VALOR_ABAST 0xC052
#define JEX_INFORMOU_EVENTO 0xC053
#define MM_JEX_EVENTO_CONFIG 0xC054
#define MM_EVENTO_FALHA_COM_JEX 0xC055
#define MM_EVENTO_BOMBA_AGUARDANDO_CARTAO 0xC056
#define MM_JEX_EVENTO_RETORNO_ABAST_FLASH 0xC057
#define MM_RESPONDEU_ACK 0xC058        /* lParam 6: acknowledged; 7: not acknowledged */
#define MM_EVENTO_MAX_NUM_RESET 0xC059 /* wParam 1000, lParam 0 */

/* A command export's refusal: 256 commands already wait for the polling thread. */
#define VORMIC_RETORNO_FILA_CHEIA (-16)

/* Life cycle. */
int32_t VORMIC_API WindowHandle(uint32_t hwnd);
int32_t VORMIC_API PostRecebido(void);
int32_t VORMIC_API OpenDevice(int32_t modulos);
int32_t VORMIC_API CloseDevice(void);

/* Tags. */
int32_t VORMIC_API SalvaTag(int32_t m, const VormicTagChar* tag, int32_t flag, int32_t numero,
                            int32_t crc);
int32_t VORMIC_API TestaTag(int32_t m, const VormicTagChar* tag, int32_t numero);
int32_t VORMIC_API ProcuraTag(int32_t m, const VormicTagChar* tag);

/* Pumps and nozzles. */
int32_t VORMIC_API ObtemUltimoVolume(int32_t m, int32_t p, int32_t n);
int32_t VORMIC_API ObtemTotalizador(int32_t m, int32_t p, int32_t n);
int32_t VORMIC_API ObtemPrecoPorLitro(int32_t m, int32_t p, int32_t n);
int32_t VORMIC_API TrocaPrecoPorLitro(int32_t m, int32_t p, int32_t n, int32_t preco, int32_t tipo);
int32_t VORMIC_API SetaPrePago(int32_t m, int32_t p, int32_t n, int32_t volume, int32_t tipo);
int32_t VORMIC_API AutorizaAbastecimento(int32_t m, int32_t p, int32_t n);
int32_t VORMIC_API TravaBomba(int32_t m, int32_t p, int32_t n);
int32_t VORMIC_API DestravaBomba(int32_t m, int32_t p, int32_t n);
int32_t VORMIC_API ObtemStatusBomba(int32_t m, int32_t p);

/* Modules. */
int32_t VORMIC_API ObtemNumAbastOff(int32_t m);
int32_t VORMIC_API LimpaAbastFlash(int32_t m);
int32_t VORMIC_API ArmazenaCrcTab(int32_t m, int32_t crc);
int32_t VORMIC_API ObtemAbastFlash(int32_t m, int32_t registro);
int32_t VORMIC_API ApagaTabFrentista(int32_t m);
int32_t VORMIC_API ConfiguraJex(int32_t m, int32_t bombas, int32_t tipo, int32_t modo);
int32_t VORMIC_API ObtemConfiguracaoJex(int32_t m);
int32_t VORMIC_API ObtemAbastecimento(int32_t flag);
int32_t VORMIC_API CmdEspecial(int32_t m, int32_t p, int32_t n, int32_t codigo, int32_t valor,
                               int32_t valor2, int32_t valor3);

/* 1812 (1.8.1.2) in any state; AlteraFlagTag is not implemented by the modules: -7. */
int32_t VORMIC_API VersaoDll(void);
int32_t VORMIC_API AlteraFlagTag(int32_t a, int32_t b, int32_t c);

#ifdef __cplusplus
}
#endif

#endif /* VORMIC_H */
