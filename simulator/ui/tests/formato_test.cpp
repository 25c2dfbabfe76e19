#include "formato.h"

#include <gtest/gtest.h>

namespace {

TEST(FormataFixo, NozzleFieldsAsTheFixedPointConversionPrintsThem) {
    struct Caso {
        uint64_t valor;
        int escala, precisao, decimais;
        const char* texto;
    } casos[] = {
        // amount: millionths, 6 significant digits, 2 decimals
        {2500000, 6, 6, 2, "2.50"},
        {0, 6, 6, 2, "0.00"},
        {2345678, 6, 6, 2, "2.35"},  // one rounding, at the coarser place
        {4294967295u, 6, 6, 2, "4294.97"},
        // volume: ml, 6 significant digits, 3 decimals
        {122, 3, 6, 3, "0.122"},
        {9999999, 3, 6, 3, "10000.000"},  // 6 significant digits, the rest printed as 0
        {1234567, 3, 6, 3, "1234.570"},
        // price: thousandths, 4 significant digits, 3 decimals
        {899, 3, 4, 3, "0.899"},
        {12345, 3, 4, 3, "12.350"},
        {12345678, 3, 4, 3, "1.235E+4"},  // integer part longer than the precision
        // totaliser: hundredths, 10 significant digits, 2 decimals
        {100, 2, 10, 2, "1.00"},
        {99, 2, 10, 2, "0.99"},
        {429496730, 2, 10, 2, "4294967.30"},
        // no fraction digits kept, or fewer than shown
        {5, 0, 6, 2, "5.00"},
        {1234, 2, 10, 3, "12.340"},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(ui::FormataFixo(c.valor, c.escala, c.precisao, c.decimais, QLatin1Char('.')),
                  QString::fromLatin1(c.texto))
            << c.valor;
    }
    EXPECT_EQ(ui::FormataFixo(2500000, 6, 6, 2, QLatin1Char(',')), QStringLiteral("2,50"));
}

TEST(DeWindows1252, AccentedAndPunctuationBytes) {
    EXPECT_EQ(ui::DeWindows1252("Ocorreu um Erro - C\xF3"
                                "digo: 03"),
              QStringLiteral("Ocorreu um Erro - Código: 03"));
    EXPECT_EQ(ui::DeWindows1252("\x80\x96\x02"), QString::fromUtf16(u"\u20AC\u2013\u0002"));
}

}  // namespace
