// The frames that wait for the polling thread.
#include "command_queue.h"

#include <algorithm>
#include <utility>

namespace vormic {

bool FilaComandos::EscreveHost(const uint8_t* frame, size_t size, bool aguarda_ack) {
    std::lock_guard<std::mutex> hold(lock_);
    const bool perdeu_ack = host_.Esperando() && modulo_ack_ != 0;
    if (perdeu_ack) acks_perdidos_.push_back(modulo_ack_);
    host_.Escreve(aguarda_ack ? 1 : 0, frame, size);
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

bool FilaComandos::Retira(Comando& out) {
    std::lock_guard<std::mutex> hold(lock_);
    int destino = 0;
    if (host_.Retira(out.frame, destino)) {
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

bool FilaComandos::TemComando() {
    std::lock_guard<std::mutex> hold(lock_);
    return host_.Esperando() || !proprios_.empty();
}

void FilaComandos::Esvazia() {
    std::lock_guard<std::mutex> hold(lock_);
    host_.Descarta();
    proprios_.clear();
    modulo_ack_ = 0;
    acks_perdidos_.clear();
}

}  // namespace vormic
