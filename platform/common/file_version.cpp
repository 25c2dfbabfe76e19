// A reader of the version resource of a PE image: headers, section table, the three levels
// of the resource directory (type 16, first name, first language), then the fixed part of
// VS_VERSIONINFO. Pure code over a length-checked buffer.
#include "platform/file_version.h"

#include <cstring>

namespace plat {
namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedSize = 52;  // VS_FIXEDFILEINFO

// Little-endian reads that refuse to leave the image.
class Image {
  public:
    Image(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool Has(size_t off, size_t len) const { return off <= n_ && len <= n_ - off; }
    bool U16(size_t off, uint16_t& v) const {
        if (!Has(off, 2)) return false;
        v = static_cast<uint16_t>(p_[off] | (p_[off + 1] << 8));
        return true;
    }
    bool U32(size_t off, uint32_t& v) const {
        if (!Has(off, 4)) return false;
        v = static_cast<uint32_t>(p_[off]) | (static_cast<uint32_t>(p_[off + 1]) << 8) |
            (static_cast<uint32_t>(p_[off + 2]) << 16) | (static_cast<uint32_t>(p_[off + 3]) << 24);
        return true;
    }
    size_t Size() const { return n_; }

  private:
    const uint8_t* p_;
    size_t n_;
};

struct Section {
    uint32_t va, vsize, raw_size, raw_off;
};

// The file offset of `len` bytes at an address of the loaded image, within one section's
// bytes in the file.
bool RvaToOffset(const Image& img, size_t table, uint16_t count, uint32_t rva, size_t len,
                 size_t& off) {
    for (uint16_t i = 0; i < count; ++i) {
        const size_t s = table + static_cast<size_t>(i) * 40;
        Section sec{};
        if (!img.U32(s + 8, sec.vsize) || !img.U32(s + 12, sec.va) ||
            !img.U32(s + 16, sec.raw_size) || !img.U32(s + 20, sec.raw_off))
            return false;
        if (rva < sec.va) continue;
        const uint64_t delta = static_cast<uint64_t>(rva) - sec.va;
        if (delta + len > sec.raw_size) continue;
        const uint64_t at = sec.raw_off + delta;
        if (at > img.Size()) return false;
        off = static_cast<size_t>(at);
        return img.Has(off, len);
    }
    return false;
}

// One level of the resource directory at `dir` (offset from the resource section's start
// `base`): the entry with this id, or the first entry when `id` < 0. Gives the entry's
// target (the high bit says it is another directory).
bool Entrada(const Image& img, size_t base, size_t limit, uint32_t dir, int64_t id,
             uint32_t& target) {
    uint16_t named = 0, ids = 0;
    if (static_cast<uint64_t>(dir) + 16 > limit || !img.U16(base + dir + 12, named) ||
        !img.U16(base + dir + 14, ids))
        return false;
    const size_t total = static_cast<size_t>(named) + ids;
    for (size_t i = 0; i < total; ++i) {
        const size_t e = base + dir + 16 + i * 8;
        uint32_t name = 0;
        if (e + 8 > base + limit || !img.U32(e, name) || !img.U32(e + 4, target)) return false;
        if (id < 0 || (!(name & 0x80000000u) && name == static_cast<uint32_t>(id))) return true;
    }
    return false;
}

bool Diretorio(const Image& img, size_t base, size_t limit, uint32_t& dir, int64_t id) {
    uint32_t target = 0;
    if (!Entrada(img, base, limit, dir, id, target)) return false;
    if (!(target & 0x80000000u)) return false;
    dir = target & 0x7FFFFFFFu;
    return true;
}

}  // namespace

bool FileVersionFromImage(const uint8_t* data, size_t size, uint16_t out[4]) {
    if (!data) return false;
    const Image img(data, size);
    uint16_t mz = 0;
    uint32_t pe = 0, sig = 0;
    if (!img.U16(0, mz) || mz != 0x5A4D || !img.U32(0x3C, pe) || !img.U32(pe, sig) ||
        sig != 0x00004550)
        return false;
    const size_t coff = static_cast<size_t>(pe) + 4;
    uint16_t sections = 0, opt_size = 0, magic = 0;
    if (!img.U16(coff + 2, sections) || !img.U16(coff + 16, opt_size)) return false;
    const size_t opt = coff + 20;
    if (!img.U16(opt, magic)) return false;
    size_t dirs_at;
    if (magic == 0x10B) {
        dirs_at = 92;  // PE32
    } else if (magic == 0x20B) {
        dirs_at = 108;  // PE32+
    } else {
        return false;
    }
    uint32_t num_dirs = 0, res_rva = 0, res_size = 0;
    if (!img.U32(opt + dirs_at, num_dirs) || num_dirs < 3) return false;
    const size_t res_dir = opt + dirs_at + 4 + 2 * 8;  // entry 2: resources
    if (res_dir + 8 > opt + opt_size || !img.U32(res_dir, res_rva) ||
        !img.U32(res_dir + 4, res_size) || res_size < 16)
        return false;
    const size_t table = opt + opt_size;
    if (!img.Has(table, static_cast<size_t>(sections) * 40)) return false;

    size_t base = 0;
    if (!RvaToOffset(img, table, sections, res_rva, res_size, base)) return false;
    const size_t limit = res_size;  // every directory offset lies inside the section

    uint32_t dir = 0;
    if (!Diretorio(img, base, limit, dir, kRtVersion) || !Diretorio(img, base, limit, dir, -1))
        return false;
    uint32_t leaf = 0;
    if (!Entrada(img, base, limit, dir, -1, leaf) || (leaf & 0x80000000u)) return false;
    uint32_t data_rva = 0, data_size = 0;
    if (static_cast<uint64_t>(leaf) + 16 > limit || !img.U32(base + leaf, data_rva) ||
        !img.U32(base + leaf + 4, data_size))
        return false;
    size_t ver = 0;
    if (!RvaToOffset(img, table, sections, data_rva, data_size, ver)) return false;

    // VS_VERSIONINFO: length, value length, type, the key "VS_VERSION_INFO" in UTF-16 with
    // its NUL, padding to 32 bits, then the fixed part.
    static const char kKey[] = "VS_VERSION_INFO";
    const size_t key_bytes = sizeof kKey * 2;
    const size_t fixed = (6 + key_bytes + 3) & ~static_cast<size_t>(3);
    uint16_t length = 0, value_length = 0;
    if (data_size < fixed + kFixedSize || !img.U16(ver, length) || !img.U16(ver + 2, value_length))
        return false;
    if (length < fixed + kFixedSize || length > data_size || value_length < kFixedSize)
        return false;
    for (size_t i = 0; i < sizeof kKey; ++i) {
        uint16_t c = 0;
        if (!img.U16(ver + 6 + 2 * i, c) || c != static_cast<uint8_t>(kKey[i])) return false;
    }
    uint32_t signature = 0, ms = 0, ls = 0;
    if (!img.U32(ver + fixed, signature) || signature != kFixedSignature ||
        !img.U32(ver + fixed + 8, ms) || !img.U32(ver + fixed + 12, ls))
        return false;
    out[0] = static_cast<uint16_t>(ms >> 16);
    out[1] = static_cast<uint16_t>(ms & 0xFFFF);
    out[2] = static_cast<uint16_t>(ls >> 16);
    out[3] = static_cast<uint16_t>(ls & 0xFFFF);
    return true;
}

}  // namespace plat
