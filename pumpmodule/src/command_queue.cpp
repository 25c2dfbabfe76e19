// The frames that wait for the polling thread.
#include "command_queue.h"

#include <algorithm>

namespace vormic {

// At most kTamFrame bytes are copied, and the length is measured again on that copy. A frame that
// names no module (negative) gets module 0.
FilaComandos::Comando FilaComandos::Monta(const uint8_t* frame, size_t size, bool aguarda_ack) {
    Comando c;
    std::copy_n(frame, std::min(size, sizeof c.frame), c.frame);
    c.tamanho = jex::TamanhoFrame(c.frame, sizeof c.frame);
    c.aguarda_ack = aguarda_ack;
    c.modulo = std::max(jex::LeitorComando(c.frame, c.tamanho).Modulo(), 0);
    return c;
}

// Both queues are emptied, so nothing left from an earlier run goes out.
void FilaComandos::Abre(uint32_t execucao) {
    std::lock_guard<std::mutex> hold(lock_);
    execucao_ = execucao;
    proprios_.clear();
    host_.Esvazia();
}

FilaComandos::Inclusao FilaComandos::IncluiHost(const uint8_t* frame, size_t size, bool aguarda_ack,
                                                uint32_t execucao) {
    // The frame is built before the lock is taken, which keeps the lock short.
    const Comando c = Monta(frame, size, aguarda_ack);
    std::lock_guard<std::mutex> hold(lock_);
    // Fecha sets execucao_ to 0, so 0, or the number of an ended run, always gets Fechada.
    if (execucao == 0 || execucao != execucao_) return Inclusao::Fechada;
    return host_.Inclui(c) ? Inclusao::Aceito : Inclusao::Cheia;
}

bool FilaComandos::IncluiProprio(const uint8_t* frame, size_t size) {
    const Comando c = Monta(frame, size, false);
    std::lock_guard<std::mutex> hold(lock_);
    if (proprios_.size() >= kMaxProprios) return false;
    proprios_.push_back(c);
    return true;
}

namespace {
// While an acknowledgement is awaited, a host command that awaits one of its own stays.
auto PodeSair(bool ack_aguardado) {
    return [ack_aguardado](const FilaComandos::Comando& c) {
        // Only a command that awaits an ack, while another ack is awaited, is held.
        return !(ack_aguardado && c.aguarda_ack);
    };
}
}  // namespace

bool FilaComandos::Retira(Comando& out, bool ack_aguardado, uint32_t execucao) {
    std::lock_guard<std::mutex> hold(lock_);
    if (execucao == 0 || execucao != execucao_) return false;
    if (host_.RetiraSe(out, PodeSair(ack_aguardado))) return true;
    // When the host queue gives nothing, the driver's oldest frame goes out. An ack wait never
    // holds it.
    if (proprios_.empty()) return false;
    out = proprios_.front();
    proprios_.pop_front();
    return true;
}

bool FilaComandos::TemComando(bool ack_aguardado, uint32_t execucao) {
    std::lock_guard<std::mutex> hold(lock_);
    if (execucao == 0 || execucao != execucao_) return false;
    // These are the same checks as Retira, so true means Retira, called with the same arguments
    // and nothing changed meanwhile, would give a frame.
    return host_.ProntoSe(PodeSair(ack_aguardado)) || !proprios_.empty();
}

}  // namespace vormic
