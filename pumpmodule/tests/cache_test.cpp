// The nozzle cache in the configuration file: what a request answers from it, what the
// analysis writes into it, and the totals check against it.
#include <optional>

#include "driver_fixture.h"

namespace {

// Each case starts from the configuration file path kIni, the fixture's window handle as the
// target of events, and a polling state set up before any request, so an answer from the cache has
// a window to reach.
class CacheTest : public VormicTest {
  protected:
    void SetUp() override {
        D().config.DefineArquivoIni(kIni);
        D().WindowHandle(kHwnd);
        D().polling.Inicializa(0);
    }
    // Replaces the whole configuration file on the fake drive with the given text, written as
    // sections and key=value lines separated by CRLF.
    void Arquivo(const std::string& texto) { fp.drive.Write(kIni, texto); }
};

// One cache request: module m, pump p, nozzle n and a kind, where the cases use 0 for price (Ppl),
// 1 for total (Tot), 2 for status (Est) and 3 for a kind the cache does not hold.
struct Pedido {
    const char* nome;
    const char* arquivo;  // nullptr: no file
    int m, p, n, tipo;
    bool resultado;
    std::optional<testsupport::CaptureWindow::Message> evento;
    const char* linha;  // "" for none
};

// A request answered from the cache sends its event from the caller's thread, with its line;
// anything not cached sends nothing and lets the request go to the module.
TEST_F(CacheTest, RequestsAnsweredFromTheCache) {
    const uint32_t h = kHwnd;
    // The event's wparam in these cases is module*100 + pump*10 + nozzle, so 3,2,1 gives 321 and
    // 16,4,1 gives 1641. A cached status is the message number itself: 49212 is 0xC03C. The
    // section and key match without regard to case, and a status is keyed by pump alone.
    const Pedido casos[] = {
        {"status", "[JEX3]\r\nEst_Bo2=49212\r\n", 3, 2, 1, 2, true,
         testsupport::CaptureWindow::Message{h, 0xC03C, 321, 0, false},
         "MM_JEX_EVENTO_BOMBA_PRONTA              JEX_BO_BI 321 LPARAM 49212"},
        {"status asks authorisation", "[jex16]\r\nest_bo4=49206\r\n", 16, 4, 1, 2, true,
         testsupport::CaptureWindow::Message{h, 0xC036, 1641, 0, false},
         "MM_JEX_EVENTO_BOMBA_PEDE_AUTORIZACAO              JEX_BO_BI 1641 LPARAM 49206"},
        // A number that is no status message would reach the host as any message at all.
        {"message 16", "[JEX1]\r\nEst_Bo1=16\r\n", 1, 1, 1, 2, false, std::nullopt,
         "*** ObtemDadosBicoIni - STATUS_INVALIDO_EM_CACHE JEX_BO_BI 111 VALOR 16"},
        {"message outside the table", "[JEX1]\r\nEst_Bo1=49205\r\n", 1, 1, 1, 2, false,
         std::nullopt,
         "*** ObtemDadosBicoIni - STATUS_INVALIDO_EM_CACHE JEX_BO_BI 111 VALOR 49205"},
        {"status 0", "[JEX1]\r\nEst_Bo1=0\r\n", 1, 1, 1, 2, false, std::nullopt, ""},
        {"price", "[JEX1]\r\nPpl_Bo1_Bi2=4999\r\n", 1, 1, 2, 0, true,
         testsupport::CaptureWindow::Message{h, 0xC03E, 112, 4999, false},
         "MM_EVENTO_BOMBA_ENVIOU_PRECO        JEX_BO_BI 112 LPARAM 4999"},
        {"price beginning with 0", "[JEX1]\r\nPpl_Bo1_Bi1=0123456\r\n", 1, 1, 1, 0, false,
         std::nullopt, ""},
        {"total", "[JEX2]\r\nTot_Bo4_Bi3=123456789\r\n", 2, 4, 3, 1, true,
         testsupport::CaptureWindow::Message{h, 0xC040, 243, 123456789, false},
         "MM_EVENTO_BOMBA_ENVIOU_TOTAL        JEX_BO_BI 243 LPARAM 123456789"},
        {"total of another nozzle", "[JEX2]\r\nTot_Bo4_Bi3=123456789\r\n", 2, 4, 2, 1, false,
         std::nullopt, ""},
        {"other kind", "[JEX2]\r\n", 2, 1, 1, 3, true, std::nullopt, ""},
        {"no file", nullptr, 1, 1, 2, 1, false, std::nullopt,
         "*** NAO_FOI_POSSIVEL_OBTER_TOTALIZADOR  JEX_BO_BI 112 EM: "
         "C:\\ProgramData\\Tarvo\\tarvo_dll.ini"},
        {"module outside the tables", "[JEX17]\r\nEst_Bo1=49212\r\n", 17, 1, 1, 2, false,
         std::nullopt, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Writing a sibling file keeps the folder in place. The configuration file is then removed
        // so each case sees only its own text, or no file at all.
        fp.drive.Write("C:\\ProgramData\\Tarvo\\x", "");
        std::filesystem::remove(fp.drive.Host(kIni));
        if (c.arquivo) Arquivo(c.arquivo);
        // Counts taken before the request, so only this request's messages and log lines are
        // compared.
        const size_t antes = fp.window.Messages().size();
        const size_t linhas = Lines().size();
        // Polling is released first, so the check below can show that an answer from the cache
        // withdraws that release.
        D().host.LiberaPolling();
        EXPECT_EQ(D().ObtemDadosBicoIni(c.m, c.p, c.n, c.tipo).has_value(), c.resultado);
        const auto msgs = fp.window.Messages();
        ASSERT_EQ(msgs.size() - antes, c.evento ? 1u : 0u);
        if (c.evento) {
            const auto& e = msgs.back();
            EXPECT_EQ(e.hwnd, c.evento->hwnd);
            EXPECT_EQ(e.msg, c.evento->msg);
            EXPECT_EQ(e.wparam, c.evento->wparam);
            EXPECT_EQ(e.lparam, c.evento->lparam);
            // Not posted: the event is sent synchronously from the calling thread.
            EXPECT_FALSE(e.posted);
            EXPECT_FALSE(D().host.PollingLiberado());
        }
        const auto l = Lines();
        // min keeps the start of the slice inside the log if it now holds fewer lines than were
        // counted.
        std::vector<std::string> novas(l.begin() + static_cast<long>(std::min(linhas, l.size())),
                                       l.end());
        // An empty expected line means the request must log nothing.
        if (*c.linha) {
            EXPECT_EQ(novas, std::vector<std::string>{c.linha});
        } else {
            EXPECT_TRUE(novas.empty());
        }
    }
}

// A price the host was told once is loaded for the comparison with the module's answer.
TEST_F(CacheTest, APriceAlreadyToldIsLoadedWithoutAnEvent) {
    Arquivo("[JEX1]\r\nPpl_Bo1_Bi1=49991\r\n");
    ASSERT_TRUE(D().ObtemDadosBicoIni(1, 1, 1, 0));
    EXPECT_EQ(D().bicos.Bico(1, 1, 1).PPL_INFORMADO, 1);
    // The second request still returns the cached price, but no second event is sent, so 0xC03E is
    // counted only once across both requests.
    const auto preco = D().ObtemDadosBicoIni(1, 1, 1, 0);
    ASSERT_TRUE(preco);
    EXPECT_EQ(Messages(0xC03E), 1u);
    EXPECT_EQ(*preco, 49991);
}

TEST_F(CacheTest, WritesTheNonZeroValuesAndMarksThem) {
    Arquivo("[Config_Ini]\r\nCRC=26\r\n");
    // The status is stored as its message number, 0xC036 or 49206, under the pump's key. The new
    // [JEX5] section is appended after the existing one.
    D().SalvaDadosBicoIni(5, 1, 2, 1234562, 49991, MM_EVENTO_BOMBA_PEDE_AUTORIZACAO);
    // A zero price and a zero status are not written, so only Tot_Bo3_Bi4 appears for this call.
    D().SalvaDadosBicoIni(5, 3, 4, 77, 0, 0);
    EXPECT_EQ(fp.drive.Read(kIni),
              "[Config_Ini]\r\nCRC=26\r\n[JEX5]\r\nTot_Bo1_Bi2=1234562\r\nPpl_Bo1_Bi2=49991\r\n"
              "Est_Bo1=49206\r\nTot_Bo3_Bi4=77\r\n");
    const auto b = D().bicos.Bico(5, 1, 2);
    EXPECT_EQ(b.TOT_EM_CACHE, 1);
    EXPECT_EQ(b.PPL_EM_CACHE, 1);
    // The status mark sits on nozzle 1 of the pump even though the write named nozzle 2.
    EXPECT_EQ(D().bicos.Bico(5, 1, 1).STATUS_EM_CACHE, 1);
    EXPECT_EQ(D().bicos.Bico(5, 3, 4).TOT_EM_CACHE, 1);
    EXPECT_EQ(D().bicos.Bico(5, 3, 4).PPL_EM_CACHE, 0);
    // What was written answers the next requests.
    EXPECT_EQ(D().LeTotalBicoIni(5, 1, 2), 1234562u);
    EXPECT_EQ(D().LeTotalBicoIni(5, 2, 2), 0u);
    // A status request for another nozzle of pump 1 is answered from the pump's status and sends
    // one event.
    EXPECT_TRUE(D().ObtemDadosBicoIni(5, 1, 3, 2).has_value());
    EXPECT_EQ(Messages(MM_EVENTO_BOMBA_PEDE_AUTORIZACAO), 1u);
}

// Without a file nothing may be answered from the cache; an unlock the host asked for and a
// price change on its way are not the cache's to forget.
TEST_F(CacheTest, NoFileAtAWriteClearsOnlyTheCacheMarks) {
    // The flags are set on module 2. The write below to module 1, with no file present, still
    // clears that nozzle's cache marks and its told price. The pending unlock and the requested
    // price survive, with 4999 and 1 kept as 49991.
    D().bicos.TrocaPedida(2, 3, 1, 4999, 1);
    D().bicos.TotalGravado(2, 3, 1, true);
    D().bicos.PrecoGravado(2, 3, 1, true);
    D().bicos.PrecoInformado(2, 3, 1);
    D().bicos.DestravaPedida(2, 3, 1);
    D().SalvaDadosBicoIni(1, 1, 1, 10, 0, 0);
    EXPECT_TRUE(Logged("NAO_FOI_POSSIVEL_SALVAR_DADOS_EM C:\\ProgramData\\Tarvo\\tarvo_dll.ini"));
    const auto b = D().bicos.Bico(2, 3, 1);
    EXPECT_EQ(b.TOT_EM_CACHE, 0);
    EXPECT_EQ(b.PPL_EM_CACHE, 0);
    EXPECT_EQ(b.STATUS_EM_CACHE, 0);
    EXPECT_EQ(b.PPL_INFORMADO, 0);
    EXPECT_EQ(b.DESTRAVA_PENDENTE, 1);
    EXPECT_EQ(b.PPL_TIPO, 49991);
    // A failed write creates no file.
    EXPECT_FALSE(std::filesystem::exists(fp.drive.Host(kIni)));
}

// Expected outcome of one totals check: the result, the cached total left in the out value, and
// the log lines added.
struct Conferencia {
    const char* nome;
    const char* arquivo;
    uint32_t total, volume;
    bool resultado;
    uint32_t cache;
    std::vector<std::string> linhas;
};

// These figures work out with the cached value's last digit dropped: 1234562 gives 123456, so
// 123506 moved by 50. A volume of 100 is 50 off and passes, while 101 is 51 off and fails. With
// 999999995 cached, 99999999 wrapping to 10 moved 11.
TEST_F(CacheTest, TotalsCheckedAgainstTheCache) {
    const std::string falta =
        "*** NAO_FOI_POSSIVEL_OBTER_TOTALIZADOR  JEX_BO_BI 112 EM: " + std::string(kIni);
    const std::string inicio = "*** INICIALIZA\xC7\xC3O_TOTALIZADOR_ARQ_INI   JEX_BO_BI 112";
    const Conferencia casos[] = {
        {"moved by the volume", "[JEX1]\r\nTot_Bo1_Bi2=1234562\r\n", 123506, 50, true, 1234562, {}},
        {"moved 51 off",
         "[JEX1]\r\nTot_Bo1_Bi2=1234562\r\n",
         123506,
         101,
         false,
         0,
         {"*** TOTAL_NAO_CONFERE_ARQ_INI       JEX_BO_BI 112 LPARAM 123506"}},
        {"50 off", "[JEX1]\r\nTot_Bo1_Bi2=1234562\r\n", 123506, 100, true, 1234562, {}},
        // The total moved less than the volume: as near as one that moved more.
        {"moved less", "[JEX1]\r\nTot_Bo1_Bi2=1234562\r\n", 123476, 50, true, 1234562, {}},
        {"across the wrap", "[JEX1]\r\nTot_Bo1_Bi2=999999995\r\n", 10, 11, true, 999999995, {}},
        {"nothing cached", "[JEX1]\r\n", 5000, 20, true, 0, {falta, inicio}},
        {"no file", nullptr, 5000, 20, true, 0, {falta, inicio}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        std::filesystem::remove(fp.drive.Host(kIni));
        if (c.arquivo) Arquivo(c.arquivo);
        const size_t linhas = Lines().size();
        // The out value is seeded with a non-zero number to show every path overwrites it: with 0
        // on a mismatch or a miss, and with the cached total otherwise.
        uint32_t cache = 12345;
        EXPECT_EQ(D().ConfereTotalBicoIni(1, 1, 2, c.total, c.volume, cache), c.resultado);
        EXPECT_EQ(cache, c.cache);
        const auto l = Lines();
        EXPECT_EQ(std::vector<std::string>(l.begin() + static_cast<long>(linhas), l.end()),
                  c.linhas);
    }
}

TEST(NomeEventoStatusBomba, NamesTheCachedStatusMessages) {
    const std::pair<uint32_t, const char*> casos[] = {
        {0xC036, "MM_JEX_EVENTO_BOMBA_PEDE_AUTORIZACAO"},
        {0xC038, "MM_JEX_EVENTO_BOMBA_PROGRAMADA_PARA_ABAST"},
        {0xC039, "MM_JEX_EVENTO_BOMBA_ABASTECENDO"},
        {0xC03A, "MM_JEX_EVENTO_BOMBA_BLOQUEADA"},
        {0xC03B, "MM_JEX_EVENTO_BOMBA_DESBLOQUEADA"},
        {0xC03C, "MM_JEX_EVENTO_BOMBA_PRONTA"},
        {0xC056, "MM_JEX_EVENTO_BOMBA_AGUARDANDO_CARTAO"},
        {0xC037, "MM_EVENTO_BOMBA_ERRO_INDEFINIDO"},
        {16, "MM_EVENTO_BOMBA_ERRO_INDEFINIDO"},
    };
    // Both 0xC037, inside the listed range, and 16, outside it, fall back to the undefined-error
    // name.
    for (const auto& [msg, nome] : casos) EXPECT_STREQ(vormic::NomeEventoStatusBomba(msg), nome);
}

}  // namespace
