/*
 * Plays the modules at the far end of a command line. OnBytes gathers incoming bytes, cuts them
 * into frames and hands each to Take, which records the frame and builds any answer. Answers come
 * from per-module queues, from an optional generator consulted at polls, and from a command
 * handler whose answers wait for the next poll. Each answer passes through LineFaults, which may
 * drop it, prefix it with noise or corrupt it. Record answers stay queued until acknowledged; one
 * mutex guards all state, and the condition variable wakes WaitReceived after each chunk.
 */
#include "testsupport/scripted_module.h"

#include <chrono>
#include <vector>

#include "jex_codec.h"

namespace testsupport {

namespace {

const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

bool IsRecord(int code) {
    return code == jex::RESP_ABAST_BO || code == jex::RESP_ABAST_FLASH;
}

// A command frame from STX through ETX with `fim` at its first 0xF0: marker, check
// characters (as the codec computes them) and ETX all sound.
bool Sound(const std::string& frame, size_t fim) {
    // A sound frame is exactly the marker position plus four bytes (marker, two check characters
    // and ETX), with the command marker at index 2; fim 10 needs 14 bytes.
    if (frame.size() != fim + 4 || fim < 5 || static_cast<uint8_t>(frame[2]) != jex::MARCA_CMD ||
        static_cast<uint8_t>(frame[fim + 3]) != jex::ETX)
        return false;
    // The codec works on a copy, writing its own check characters there to be compared with the
    // received ones, and its return must equal fim.
    std::vector<uint8_t> copy(frame.begin(), frame.end());
    return jex::CalculaLrc(copy.data(), copy.size()) == fim &&
           copy[fim + 1] == static_cast<uint8_t>(frame[fim + 1]) &&
           copy[fim + 2] == static_cast<uint8_t>(frame[fim + 2]);
}

}  // namespace

// All answers provoked by this chunk are joined into one reply.
std::string ScriptedModule::OnBytes(const std::string& bytes) {
    std::string reply;
    {
        std::lock_guard<std::mutex> hold(mu_);
        pending_ += bytes;
        for (;;) {
            // Anything before the first STX is thrown away.
            const size_t stx = pending_.find(static_cast<char>(jex::STX));
            if (stx == std::string::npos) {
                pending_.clear();  // bytes between frames
                break;
            }
            pending_.erase(0, stx);
            const size_t fim = pending_.find(static_cast<char>(jex::MARCA_FIM), 1);
            const size_t next = pending_.find(static_cast<char>(jex::STX), 1);
            if (fim == std::string::npos) {
                // A frame without an end marker is waited for only while it fits within kTamFrame
                // bytes.
                if (pending_.size() <= jex::kTamFrame) break;  // the rest is to come
                // No end within a frame's room: refuse it up to the next STX.
                const size_t cut = next == std::string::npos ? pending_.size() : next;
                Take(Frame{pending_.substr(0, cut)}, reply);
                pending_.erase(0, cut);
                continue;
            }
            if (pending_.size() < fim + 4) break;  // check characters and ETX to come
            Frame frame{pending_.substr(0, fim + 4)};
            if (Sound(frame.bytes, fim)) {
                frame.valid = true;
                pending_.erase(0, fim + 4);
                Take(std::move(frame), reply);
                continue;
            }
            // A frame cut off before its end (a raw zero ends a command frame) is followed by
            // the next one: refuse the part before that one's STX and read on from there.
            const size_t cut = next != std::string::npos && next < fim + 4 ? next : fim + 4;
            frame.bytes.resize(cut);
            pending_.erase(0, cut);
            Take(std::move(frame), reply);
        }
    }
    // Waiters are woken after the mutex has been released.
    cv_.notify_all();
    return reply;
}

void ScriptedModule::Take(Frame frame, std::string& reply) {
    // A sound frame is read up to and including its marker (size minus 3, so 14 bytes give 11); a
    // refused frame is read whole.
    const size_t fim = frame.valid ? frame.bytes.size() - 3 : frame.bytes.size();
    const jex::LeitorComando leitor(Bytes(frame.bytes), fim);
    frame.module = leitor.Modulo();
    frame.code = leitor.Codigo();
    if (!frame.valid) {
        ++stats_.bad_frames;
        received_.push_back(std::move(frame));
        return;
    }
    // A lost ACK never reaches the module.
    if (frame.code == jex::CMD_ACK_NAK && line_.AckIsLost()) return;
    received_.push_back(frame);
    const int m = frame.module;
    // Every poll is logged, even one addressed to an absent or silent module, together with its
    // time, check and flag fields.
    if (frame.code == jex::CMD_POLLING) {
        polled_.push_back(m);
        last_poll_.module = m;
        last_poll_.time = std::string(leitor.Texto(jex::cmd::polling::kDataHora));
        last_poll_.crc = leitor.Hex(jex::cmd::polling::kCrc);
        last_poll_.flag = leitor.Digito(jex::cmd::polling::kFlag);
    }
    Module* module = Present(m);
    // An out-of-range or silent module keeps the frame in received_ but sends nothing.
    if (module == nullptr) return;
    if (frame.code == jex::CMD_POLLING) {
        Answer made;
        // The generator is asked only when the queue is empty, so queued answers always go out
        // first.
        if (module->answers.empty() && generator_ && generator_(m, made))
            module->answers.push_back(std::move(made));
        if (module->answers.empty()) {
            // With nothing queued the module answers a bare poll, adding its version after the
            // marker when one is set.
            const std::string campos = module->version.empty()
                                           ? ""
                                           : static_cast<char>(jex::MARCA_VERSAO) + module->version;
            reply += Send(m, {jex::RESP_POLLING, campos});
            return;
        }
        const Answer head = module->answers.front();
        // record_sent marks the head as already sent, so the repeat count rises from the second
        // sending on.
        if (IsRecord(head.code)) {
            // Held until acknowledged: it goes out again at every poll.
            if (module->record_sent) ++stats_.repeats;
            module->record_sent = true;
        } else {
            module->answers.pop_front();
        }
        reply += Send(m, head);
        return;
    }
    // Only an ACK releases a held record; a NAK falls through to the command handler.
    if (frame.code == jex::CMD_ACK_NAK && leitor.Byte(jex::cmd::ack_nak::kAckNak.pos) == jex::ACK) {
        ++stats_.acks;
        if (module->record_sent) {
            module->answers.pop_front();
            module->record_sent = false;
        }
        reply += Send(m, {jex::RESP_ACK_NAK, std::string(1, static_cast<char>(jex::ACK))});
        return;
    }
    if (handler_) {
        // Handler answers are only queued here and go out at later polls.
        for (auto& answer : handler_(frame)) module->answers.push_back(std::move(answer));
    }
}

std::string ScriptedModule::Send(int module, const Answer& answer) {
    ++stats_.answers;
    // The answers count includes every answer built, even one the line then drops.
    return line_.OnAnswer(jex::EscreveResposta(module, answer.code, answer.fields));
}

ScriptedModule::Module* ScriptedModule::Present(int module) {
    // Modules are numbered 1 to kModules and index modules_ directly, so entry 0 is never used.
    if (module < 1 || module > kModules || modules_[module].silent) return nullptr;
    return &modules_[module];
}

namespace {

// Fields 5-8 of the answers about one nozzle: pump and nozzle, then the marker of the datum.
std::string BoBi(int pump, int nozzle, uint8_t marca) {
    std::string f;
    jex::PoeByte(f, jex::resp::kMarcaBoBi, jex::MARCA_BO_BI);
    jex::PoeByte(f, jex::resp::kBomba, static_cast<uint8_t>('0' + pump));
    jex::PoeByte(f, jex::resp::kBico, static_cast<uint8_t>('0' + nozzle));
    jex::PoeByte(f, jex::resp::kMarcaDado, marca);
    return f;
}

}  // namespace

ScriptedModule::Answer ScriptedModule::Status(int pump, int nozzle, int status) {
    std::string f = BoBi(pump, nozzle, jex::MARCA_STATUS);
    jex::PoeCampo(f, jex::resp::kStatus, std::to_string(status));
    return {jex::RESP_STATUS_BO, f};
}

ScriptedModule::Answer ScriptedModule::Value(int code, int pump, int nozzle, long value) {
    uint8_t marca = jex::MARCA_VOL;
    // Volume is the default field and the value answer uses kValor; totals and prices switch both
    // the marker and the field.
    jex::Campo campo = code == jex::RESP_INFO_VALOR_ABAST ? jex::resp::kValor : jex::resp::kVolume;
    if (code == jex::RESP_OBTEM_TOT) {
        marca = jex::MARCA_TOT;
        campo = jex::resp::kTotal;
    } else if (code == jex::RESP_OBTEM_PPL) {
        marca = jex::MARCA_PPL;
        campo = jex::resp::kPreco;
    }
    std::string f = BoBi(pump, nozzle, marca);
    jex::PoeCampo(f, campo, std::to_string(value));
    return {code, f};
}

// A fixed sample record for pump 2 and nozzle 3, with fixed volume, totals, price, time and date
// strings.
ScriptedModule::Record ScriptedModule::SampleRecord() {
    Record r;
    r.pump = 2;
    r.nozzle = 3;
    r.volume = "0100023";
    r.start = "000123450";
    r.end = "000133450";
    r.price = "0049990";
    r.time = "093015";
    r.date = "050124";
    return r;
}

ScriptedModule::Answer ScriptedModule::MakeRecord(int code, const Record& r) {
    jex::Abastecimento a;
    a.num_abast = r.number;
    a.bomba = static_cast<char>('0' + r.pump);
    a.bico = static_cast<char>('0' + r.nozzle);
    a.volume = r.volume;
    a.total_ini = r.start;
    a.total_fin = r.end;
    a.preco = r.price;
    a.hora = r.time;
    a.data = r.date;
    a.tag_frent = r.attendant;
    a.tag_client = r.customer;
    a.flag_abast = r.flag;
    a.tipo_msg = r.type;
    a.modo_op = r.mode;
    a.conta_jex_on = r.on_count;
    return {code, jex::CamposAbastecimento(a)};
}

ScriptedModule::Answer ScriptedModule::Ack(bool nak) {
    return {jex::RESP_ACK_NAK, std::string(1, static_cast<char>(nak ? jex::NAK : jex::ACK))};
}

void ScriptedModule::QueueAnswer(int module, const Answer& answer) {
    std::lock_guard<std::mutex> hold(mu_);
    // Out-of-range module numbers are ignored here and in the other per-module setters.
    if (module >= 1 && module <= kModules) modules_[module].answers.push_back(answer);
}

void ScriptedModule::SetVersion(int module, const std::string& version) {
    std::lock_guard<std::mutex> hold(mu_);
    if (module >= 1 && module <= kModules) modules_[module].version = version;
}

void ScriptedModule::SetSilent(int module, bool silent) {
    std::lock_guard<std::mutex> hold(mu_);
    if (module >= 1 && module <= kModules) modules_[module].silent = silent;
}

void ScriptedModule::SetCommandHandler(std::function<std::vector<Answer>(const Frame&)> handler) {
    std::lock_guard<std::mutex> hold(mu_);
    handler_ = std::move(handler);
}

void ScriptedModule::SetGenerator(std::function<bool(int, Answer&)> generator) {
    std::lock_guard<std::mutex> hold(mu_);
    generator_ = std::move(generator);
}

void ScriptedModule::ScheduleFault(const Fault& fault) {
    std::lock_guard<std::mutex> hold(mu_);
    line_.Schedule(fault);
}

void ScriptedModule::SetFaultRates(const FaultRates& rates) {
    std::lock_guard<std::mutex> hold(mu_);
    line_.SetRates(rates);
}

size_t ScriptedModule::Holding(int module) {
    std::lock_guard<std::mutex> hold(mu_);
    // An out-of-range module reports 0 held answers.
    return module >= 1 && module <= kModules ? modules_[module].answers.size() : 0;
}

ScriptedModule::Stats ScriptedModule::GetStats() {
    std::lock_guard<std::mutex> hold(mu_);
    Stats stats = stats_;
    // Stats extends LineFaults::Stats, so this assignment overwrites only the line's counters with
    // the live ones.
    static_cast<LineFaults::Stats&>(stats) = line_.GetStats();
    return stats;
}

std::vector<ScriptedModule::Frame> ScriptedModule::Received() {
    std::lock_guard<std::mutex> hold(mu_);
    return received_;
}

bool ScriptedModule::WaitReceived(size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> hold(mu_);
    return cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                        [&] { return received_.size() >= count; });
}

std::vector<int> ScriptedModule::Polled() {
    std::lock_guard<std::mutex> hold(mu_);
    return polled_;
}

ScriptedModule::Poll ScriptedModule::LastPoll() {
    std::lock_guard<std::mutex> hold(mu_);
    return last_poll_;
}

}  // namespace testsupport
