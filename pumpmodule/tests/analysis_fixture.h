#pragma once
// The answer analysis of a driver that is not open: answers go straight in, the events land in
// the capture window, the ACK frames in the fake link, the pauses are counted, not waited.
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "jex_codec.h"
#include "testsupport/scripted_module.h"

class JexAnalysisTest : public VormicTest {
  public:
    using Answer = testsupport::ScriptedModule::Answer;
    using Module = testsupport::ScriptedModule;
    using Message = testsupport::CaptureWindow::Message;

  protected:
    void SetUp() override {
        // The configuration file keeps the nozzle cache: with it there, every test sees the
        // cache work.
        fp.drive.Write(kIni, "[Config_Ini]\r\nCRC=0x1A2B\r\n");
        D().config.DefineArquivoIni(kIni);
        D().analise.pausa = [this](uint32_t ms) {
            pausas.push_back(ms);
            pausas_antes.push_back(fp.window.Messages().size());
        };
        L().AbreMaster();
    }

    // The frame as the receiver stores it: STX through the 0xF0.
    static std::string Frame(int m, const Answer& a) {
        const std::string f = jex::EscreveResposta(m, a.code, a.fields);
        return f.substr(0, f.size() - 3);
    }
    bool Rx(const std::string& frame) {
        return D().AnalisaRxJex(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    }
    bool Rx(int m, const Answer& a) { return Rx(Frame(m, a)); }

    std::vector<Message> Msgs() { return fp.window.Messages(); }
    // The ACK frames (command 23) written to module m.
    size_t Acks(int m) {
        jex::Frame f = {};
        const size_t n = jex::MontaFrameAckNak(f, m, jex::ACK);
        const std::string ack(reinterpret_cast<const char*>(f), n);
        size_t k = 0;
        for (const auto& e : L().Escritas()) k += e.frame == ack;
        return k;
    }
    // The line written last.
    std::string Last() {
        const auto l = Lines();
        return l.empty() ? "" : l.back();
    }
    bool Logs(const std::string& line) { return Logged(line); }
    std::string Ini() { return fp.drive.Read(kIni); }
    std::vector<uint32_t> pausas;
    std::vector<size_t> pausas_antes;  // messages sent before each pause
};
