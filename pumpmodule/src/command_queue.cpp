// The frames that wait for the polling thread.
#include "command_queue.h"

#include <algorithm>
#include <utility>

namespace vormic {

bool FilaComandos::EscreveHost(const uint8_t* frame, size_t size, bool aguarda_ack) {
    std::lock_guard<std::mutex> hold(lock_);
    const bool perdeu_ack = host_.Esperando() && host_ack_;
    if (perdeu_ack) acks_perdidos_.push_back(modulo_ack_);
    host_.Escreve(aguarda_ack ? 1 : 0, frame, size);
    host_ack_ = aguarda_ack;
    modulo_ack_ = aguarda_ack ? std::max(jex::LeitorComando(frame, size).Modulo(), 0) : 0;
    return perdeu_ack;
}

std::vector<int> FilaComandos::AcksPerdidos() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(acks_perdidos_, {});
}

bool FilaComandos::IncluiProprio(const uint8_t* frame, size_t size) {
    Comando c;
    std::copy_n(frame, std::min(size, sizeof c.frame), c.frame);
    c.tamanho = jex::TamanhoFrame(c.frame, sizeof c.frame);
    std::lock_guard<std::mutex> hold(lock_);
    if (proprios_.size() >= kMaxProprios) return false;
    proprios_.push_back(c);
    return true;
}

bool FilaComandos::Retira(Comando& out, bool ack_aguardado) {
    std::lock_guard<std::mutex> hold(lock_);
    int destino = 0;
    if (!(ack_aguardado && host_ack_) && host_.Retira(out.frame, destino)) {
        host_ack_ = false;
        modulo_ack_ = 0;
        out.tamanho = jex::TamanhoFrame(out.frame, sizeof out.frame);
        out.aguarda_ack = destino == 1;
        return true;
    }
    if (proprios_.empty()) return false;
    out = proprios_.front();
    proprios_.pop_front();
    return true;
}

bool FilaComandos::TemComando(bool ack_aguardado) {
    std::lock_guard<std::mutex> hold(lock_);
    return (host_.Esperando() && !(ack_aguardado && host_ack_)) || !proprios_.empty();
}

void FilaComandos::Esvazia() {
    std::lock_guard<std::mutex> hold(lock_);
    host_.Descarta();
    proprios_.clear();
    host_ack_ = false;
    modulo_ack_ = 0;
    acks_perdidos_.clear();
}

}  // namespace vormic
