/*
 * Plays the ESP32-S3 ROM's serial protocol: receive splits SLIP frames only in download mode,
 * handle checks each request's header and dispatches by opcode, and every answer goes through
 * reply, which applies scripted and configured faults and SLIP-encodes the response. Flash is kept
 * as a sparse map of sectors where a missing sector reads as 0xFF; erasing removes sectors and
 * writing ANDs bytes into them. A write takes the order flashBegin, which erases and records the
 * Write, then flashData blocks, then flashEnd, which can reboot into the app. setLines and
 * enterDownloadMode choose the mode through boot, vanish leaves it gone, and bootAppOffset reads
 * the partition table and boot data to tell which app would start.
 */
#include "tools/rom-sim/simulated_esp32s3_rom.h"

#include <QCryptographicHash>
#include <zlib.h>

#include "robot/usb_flash/esp_image.h"
#include "robot/usb_flash/usb_robot_boot_data.h"

namespace lv::sim {

namespace {

constexpr std::uint32_t kChipMagicRegister = 0x40001000;
constexpr std::uint32_t kConsoleRegister = 0x3FCEF14C;
constexpr std::uint32_t kSuperWdtConfig = 0x600080B4;
// Error codes that reply puts in the error byte of a failed answer.
constexpr int kInvalidMessage = 5;
constexpr int kFailedToAct = 6;
constexpr int kBadChecksum = 7;
constexpr int kDeflateError = 11;

// Commands a client may send beyond the flasher's own.
constexpr int kFlashEnd = 0x04;
constexpr int kChangeBaudRate = 0x0F;
constexpr int kFlashDeflBegin = 0x10;
constexpr int kFlashDeflData = 0x11;
constexpr int kFlashDeflEnd = 0x12;
constexpr int kGetSecurityInfo = 0x14;
constexpr int kReadFlashSlow = 0x0E;
// The most one slow read returns.
constexpr std::int64_t kReadFlashSlowMax = 64;

// The ROM answers sync with a non-zero value; a flasher stub answers 0, and
// clients tell the two apart by it.
constexpr std::uint32_t kRomSyncValue = 0x20120707;

// The factory MAC address in eFuse block 1: 7c:df:a1:01:02:03.
constexpr std::uint32_t kMacWord0Register = 0x60007044;
constexpr std::uint32_t kMacWord1Register = 0x60007048;
constexpr std::uint32_t kMacWord0 = 0xA1010203;
constexpr std::uint32_t kMacWord1 = 0x00007CDF;
constexpr std::uint32_t kEsp32S3ChipId = 9;

// Reads the index-th little-endian 32-bit word, e.g. bytes 01 02 03 04 give 0x04030201; callers
// check the size first, since there is no bounds check here.
std::uint32_t word(const QByteArray& data, int index) {
    const auto b = [&](int i) { return std::uint32_t(std::uint8_t(data[index * 4 + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Little-endian, matching word.
void appendU32(QByteArray& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.append(char((value >> (8 * i)) & 0xFF));
}

}  // namespace

SimulatedEsp32S3Rom::SimulatedEsp32S3Rom(RomFaults faults) : faults_(faults) {
    // Some non-zero contents, so that a read-modify-write shows.
    registers_[kSuperWdtConfig] = 0x0000A5A5;
    // A robot leaves the factory with its partition table and erased boot data.
    if (!faults_.blankFlash) preloadFlash(lv::kEspPartitionTableOffset, lv::v120PartitionTable());
}

// Scripted replies queue per opcode, and reply consumes one for each answer to that opcode, in the
// order given.
void SimulatedEsp32S3Rom::script(int opcode, std::vector<ScriptedReply> replies) {
    auto& queue = scripts_[opcode];
    queue.insert(queue.end(), replies.begin(), replies.end());
}

void SimulatedEsp32S3Rom::setLines(bool dtr, bool rts) {
    dtr_ = dtr;
    rts_ = rts;
    // The line states are still recorded after vanish, but they can no longer reboot the device.
    if (mode_ == Mode::gone) return;
    // RTS alone pulls the enable pin low (reset); DTR alone pulls the boot
    // strap low. Leaving reset with the strap still held starts the ROM's
    // download mode; the board's capacitor holds it across the swap of lines.
    if (rts && !dtr) {
        inReset_ = true;
    } else if (dtr && !rts) {
        strapLow_ = true;
    } else if (!dtr && !rts) {
        if (inReset_) boot(strapLow_);
        inReset_ = false;
        strapLow_ = false;
    }
}

void SimulatedEsp32S3Rom::enterDownloadMode() { boot(true); }

SimulatedEsp32S3Rom::~SimulatedEsp32S3Rom() { endWrite(); }

void SimulatedEsp32S3Rom::boot(bool download) {
    // A reboot forgets half-received frames and abandons any write in progress.
    decoder_ = lv::SlipDecoder();
    endWrite();
    if (download) {
        mode_ = Mode::download;
        ++downloadBoots_;
        send("ESP-ROM:esp32s3\r\nboot:0x0 (DOWNLOAD(USB/UART0))\r\nwaiting for download\r\n");
    } else {
        mode_ = Mode::app;
        ++appBoots_;
        send("ESP-ROM:esp32s3\r\nboot:0x8 (SPI_FAST_FLASH_BOOT)\r\nLumenvole app\r\n");
    }
}

void SimulatedEsp32S3Rom::send(const QByteArray& bytes) {
    // Silent drops every byte, banners included, so the device never answers.
    if (faults_.silent || mode_ == Mode::gone || !output_) return;
    output_(bytes);
}

void SimulatedEsp32S3Rom::receive(const QByteArray& bytes) {
    // In app mode and once gone, every input byte is ignored.
    if (mode_ != Mode::download) return;
    for (const QByteArray& frame : decoder_.add(bytes)) {
        handle(frame);
        // A frame that rebooted the device (flashEnd) or made it vanish stops the rest of the
        // batch from being handled.
        if (mode_ != Mode::download) return;
    }
}

// A scripted drop sends nothing, a late reply is sent normally with lateMs_ set only while
// sending, and any other scripted kind turns the answer into a failure with the scripted code.
void SimulatedEsp32S3Rom::reply(int opcode, std::uint32_t value, const QByteArray& data, int status, int error) {
    auto& script = scripts_[opcode];
    int lateMs = 0;
    if (!script.empty()) {
        const ScriptedReply scripted = script.front();
        script.pop_front();
        if (scripted.kind == ScriptedReply::Kind::drop) return;
        if (scripted.kind == ScriptedReply::Kind::late) {
            lateMs = scripted.lateMs;
        } else {
            status = 1;
            error = scripted.code;
        }
    }
    // Layout: 0x01, the opcode, a little-endian 16-bit size, the value word, the data, then
    // status, error and two zero bytes; the size counts the data plus those four trailing bytes,
    // e.g. an empty answer is 12 bytes with size 4.
    QByteArray frame;
    frame.append(char(0x01));
    frame.append(char(opcode));
    const int size = int(data.size()) + 4;
    frame.append(char(size & 0xFF));
    frame.append(char(size >> 8));
    appendU32(frame, value);
    frame.append(data);
    frame.append(char(status));
    frame.append(char(error));
    frame.append(2, char(0));
    // The noise goes out before each SLIP-encoded answer, so a client must skip it to find the
    // answer.
    if (faults_.garbage) {
        // Text, a request-shaped frame, a frame with a broken escape and a reply
        // to a command nobody sent: none of it may be taken for an answer.
        send(QByteArray("noise \xDB\xDD text\r\n") + lv::slipEncode(QByteArray::fromHex("00080400000000000000")) +
             QByteArray::fromHex("c001db05c0") + lv::slipEncode(QByteArray::fromHex("017f04000000000000000000")));
    }
    lateMs_ = lateMs;
    send(lv::slipEncode(frame));
    lateMs_ = 0;
}

void SimulatedEsp32S3Rom::handle(const QByteArray& frame) {
    // Frames shorter than the 8-byte header, or not marked as requests, get no answer at all.
    if (frame.size() < 8 || frame[0] != 0) return;
    const int opcode = std::uint8_t(frame[1]);
    const int length = std::uint8_t(frame[2]) | std::uint8_t(frame[3]) << 8;
    const std::uint32_t checksum = word(frame, 1);
    const QByteArray data = frame.mid(8);
    // Every frame with a header is logged before any check, so rejected commands show up too; for
    // flash data the sequence number is kept as well.
    commands_.push_back(RomReceivedCommand{opcode, opcode == lv::kEspFlashData && data.size() >= 8
                                                       ? std::optional<std::uint32_t>(word(data, 1))
                                                       : std::nullopt});
    // The length in the header must match the data that actually came.
    if (data.size() != length) {
        reply(opcode, 0, {}, 1, kInvalidMessage);
        return;
    }
    switch (opcode) {
    case lv::kEspSync:
        if (data != lv::kEspSyncPayload()) {
            reply(opcode, 0, {}, 1, kInvalidMessage);
            return;
        }
        // syncReplies answers per sync; with 0 the sync gets none.
        for (int i = 0; i < faults_.syncReplies; ++i) reply(opcode, kRomSyncValue);
        return;
    case lv::kEspReadReg:
        if (data.size() != 4) break;
        reply(opcode, registerValue(word(data, 0)));
        return;
    case lv::kEspWriteReg: {
        if (data.size() != 16) break;
        const std::uint32_t address = word(data, 0);
        const std::uint32_t value = word(data, 1);
        const std::uint32_t mask = word(data, 2);
        registerWrites_.push_back(RomRegisterWrite{address, value, mask});
        // The hang-up comes before the register is stored or answered, so the client sees the
        // write vanish.
        if (faults_.hangUpOnWriteTo == address) {
            vanish();
            return;
        }
        // Only the masked bits change, e.g. 0x0000A5A5 written with value 0x0F00 and mask 0xFF00
        // becomes 0x0FA5.
        registers_[address] = (registerValue(address) & ~mask) | (value & mask);
        reply(opcode, 0);
        return;
    }
    case lv::kEspSpiAttach:
        if (data.size() != 8) break;
        reply(opcode, 0);
        return;
    case lv::kEspSpiSetParams:
        if (data.size() != 24) break;
        reply(opcode, 0);
        return;
    case lv::kEspFlashBegin:
    case kFlashDeflBegin:
        // Four words, and a fifth (encrypted writes, never) from chips that can encrypt.
        if (data.size() != 16 && data.size() != 20) break;
        flashBegin(opcode, data);
        return;
    case lv::kEspFlashData:
    case kFlashDeflData:
        flashData(opcode, data, checksum);
        return;
    case kFlashEnd:
    case kFlashDeflEnd:
        if (data.size() != 4) break;
        flashEnd(opcode, word(data, 0));
        return;
    case kChangeBaudRate:
        // A pseudo-terminal has no line speed to change.
        if (data.size() != 8) break;
        reply(opcode, 0);
        return;
    case kGetSecurityInfo: {
        if (!data.isEmpty()) break;
        // Flags, the flash-encryption count, seven key purposes, the chip id and the API version.
        QByteArray info(4 + 1 + 7, char(0));
        appendU32(info, kEsp32S3ChipId);
        appendU32(info, 0);
        reply(opcode, 0, info);
        return;
    }
    case lv::kEspSpiFlashMd5:
        if (data.size() != 16) break;
        flashMd5(data);
        return;
    case kReadFlashSlow:
        // With noFlashRead a well-formed read is answered like an unknown command.
        if (data.size() != 8 || faults_.noFlashRead) break;
        readFlashSlow(data);
        return;
    default:
        break;
    }
    // Unknown opcodes, and known ones with the wrong data size, end here.
    reply(opcode, 0, {}, 1, kInvalidMessage);
}

void SimulatedEsp32S3Rom::flashBegin(int opcode, const QByteArray& data) {
    // Plain: the bytes to erase; compressed: the bytes the stream inflates to.
    const std::int64_t size = word(data, 0);
    const std::int64_t blocks = word(data, 1);
    const std::int64_t blockSize = word(data, 2);
    const std::int64_t offset = word(data, 3);
    // Any write in progress is abandoned first, even when this begin then fails.
    endWrite();
    // The words are widened to 64 bits, so offset plus size cannot overflow; the block count is
    // not checked against the size.
    if (offset + size > kFlashSize || blockSize == 0 || blockSize > kMaxBlockSize) {
        reply(opcode, 0, {}, 1, kFailedToAct);
        return;
    }
    // Erasing drops each sector touched, whole, even when the range covers only part of it.
    eraseSectors(offset, offset + size);
    write_ = Write{opcode == kFlashDeflBegin, offset, size, blocks, blockSize};
    if (write_->compressed) {
        inflate_ = std::make_unique<z_stream>();
        if (inflateInit(inflate_.get()) != Z_OK) {
            endWrite();
            reply(opcode, 0, {}, 1, kFailedToAct);
            return;
        }
    }
    reply(opcode, 0);
}

void SimulatedEsp32S3Rom::flashData(int opcode, const QByteArray& data, std::uint32_t checksum) {
    const bool compressed = opcode == kFlashDeflData;
    if (data.size() < 16 || !write_ || write_->compressed != compressed) {
        reply(opcode, 0, {}, 1, kFailedToAct);
        return;
    }
    const std::uint32_t length = word(data, 0);
    const std::uint32_t seq = word(data, 1);
    const QByteArray block = data.mid(16);
    // The hang-up is tested before the length and checksum, so even a damaged block with that
    // number makes the device vanish.
    if (faults_.hangUpAtBlock && std::int64_t(seq) == *faults_.hangUpAtBlock) {
        vanish();
        return;
    }
    // No block may be larger than the size declared at the begin.
    if (block.size() != qsizetype(length) || std::int64_t(length) > write_->blockSize) {
        reply(opcode, 0, {}, 1, kInvalidMessage);
        return;
    }
    if (lv::espFlashDataChecksum(block) != checksum) {
        reply(opcode, 0, {}, 1, kBadChecksum);
        return;
    }
    // times counts down while positive, never runs out while negative, and 0 turns the fault off.
    if (auto& fault = faults_.errorAtBlock; fault && std::int64_t(seq) == fault->seq && fault->times != 0) {
        if (fault->times > 0) --fault->times;
        reply(opcode, 0, {}, 1, fault->code);
        return;
    }
    // Sequence numbers start at 0, so valid blocks run from 0 to blocks - 1.
    if (std::int64_t(seq) >= write_->blocks) {
        reply(opcode, 0, {}, 1, kFailedToAct);
        return;
    }
    if (compressed) {
        inflateBlock(block);
        return;
    }
    // A plain block lands at its sequence number times the block size, e.g. offset 0x10000, block
    // size 0x4000, sequence 2 gives 0x18000; blocks may come in any order.
    const std::int64_t at = write_->offset + std::int64_t(seq) * write_->blockSize;
    if (at + length > kFlashSize) {
        reply(opcode, 0, {}, 1, kFailedToAct);
        return;
    }
    andInto(at, block);
    reply(opcode, 0);
}

void SimulatedEsp32S3Rom::inflateBlock(const QByteArray& block) {
    // Blocks of a compressed write come in order; what they inflate to is
    // written where the previous block's output ended.
    z_stream& stream = *inflate_;
    // The block's sequence number plays no part in where compressed output goes, only the order of
    // arrival.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
    stream.avail_in = uInt(block.size());
    char out[16 * 1024];
    int status = Z_OK;
    // Output is drained in 16 KiB chunks until the block's input is used up, and the loop stops at
    // the end of the stream.
    while (stream.avail_in > 0 && status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(out);
        stream.avail_out = sizeof out;
        status = ::inflate(&stream, Z_NO_FLUSH);
        const std::int64_t produced = std::int64_t(sizeof out - stream.avail_out);
        // Output past the size announced at the begin counts as a data error, and that chunk is
        // not written.
        if (write_->inflated + produced > write_->size) status = Z_DATA_ERROR;  // more than announced
        if (status != Z_OK && status != Z_STREAM_END) break;
        andInto(write_->offset + write_->inflated, QByteArray(out, qsizetype(produced)));
        write_->inflated += produced;
    }
    // An error answers with the deflate code, but the write stays open, and bytes already inflated
    // stay in the flash.
    if (status != Z_OK && status != Z_STREAM_END) {
        reply(kFlashDeflData, 0, {}, 1, kDeflateError);
        return;
    }
    reply(kFlashDeflData, 0);
}

void SimulatedEsp32S3Rom::flashEnd(int opcode, std::uint32_t stayInLoader) {
    // The end must match the kind of write begun: a plain end cannot close a compressed write, nor
    // the other way.
    if (!write_ || write_->compressed != (opcode == kFlashDeflEnd)) {
        reply(opcode, 0, {}, 1, kFailedToAct);
        return;
    }
    endWrite();
    // The answer goes out before the reboot, so the client gets it ahead of the app's banner.
    reply(opcode, 0);
    if (stayInLoader == 0) boot(false);
}

void SimulatedEsp32S3Rom::endWrite() {
    // inflateEnd frees zlib's state before the stream object itself is released.
    if (inflate_) inflateEnd(inflate_.get());
    inflate_.reset();
    write_.reset();
}

void SimulatedEsp32S3Rom::flashMd5(const QByteArray& data) {
    const std::int64_t offset = word(data, 0);
    const std::int64_t length = word(data, 1);
    // As elsewhere, the range is checked only against the flash's end.
    if (offset + length > kFlashSize) {
        reply(lv::kEspSpiFlashMd5, 0, {}, 1, kFailedToAct);
        return;
    }
    QByteArray digest = QCryptographicHash::hash(readFlash(offset, length), QCryptographicHash::Md5).toHex();
    // Flipping the first hex digit, '0' to '1' and anything else to '0', always makes the digest
    // differ.
    if (faults_.corruptMd5) digest[0] = digest[0] == '0' ? '1' : '0';
    if (faults_.upperCaseMd5) digest = digest.toUpper();
    reply(lv::kEspSpiFlashMd5, 0, digest);
}

void SimulatedEsp32S3Rom::readFlashSlow(const QByteArray& data) {
    const std::int64_t offset = word(data, 0);
    const std::int64_t length = word(data, 1);
    // A slow read returns 1 to kReadFlashSlowMax bytes; length 0 is refused.
    if (length == 0 || length > kReadFlashSlowMax || offset + length > kFlashSize) {
        reply(kReadFlashSlow, 0, {}, 1, kFailedToAct);
        return;
    }
    reply(kReadFlashSlow, 0, readFlash(offset, length));
}

void SimulatedEsp32S3Rom::vanish() {
    mode_ = Mode::gone;
    hungUp_ = true;
    // hangUp_ closes the connection on the server side, as the server wires it.
    if (hangUp_) hangUp_();
}

void SimulatedEsp32S3Rom::eraseSectors(std::int64_t from, std::int64_t to) {
    // Every sector that overlaps the range is dropped whole, from the start of the sector holding
    // from up to the last sector before to.
    for (std::int64_t sector = from / kSectorSize * kSectorSize; sector < to; sector += kSectorSize)
        sectors_.erase(sector);
}

void SimulatedEsp32S3Rom::andInto(std::int64_t offset, const QByteArray& bytes) {
    // Flash programming only clears bits, so a write without an erase ANDs.
    for (qsizetype i = 0; i < bytes.size();) {
        const std::int64_t address = offset + i;
        const std::int64_t sector = address / kSectorSize * kSectorSize;
        auto it = sectors_.find(sector);
        // A sector written for the first time starts erased, all 0xFF, before the AND.
        if (it == sectors_.end()) it = sectors_.emplace(sector, QByteArray(kSectorSize, char(0xFF))).first;
        char* cells = it->second.data() + (address - sector);
        // Each run stops at the end of the current sector, so a write across a boundary is split
        // over both sectors.
        const qsizetype run = std::min<qsizetype>(bytes.size() - i, qsizetype(sector + kSectorSize - address));
        for (qsizetype k = 0; k < run; ++k) cells[k] = char(cells[k] & bytes[i + k]);
        i += run;
    }
}

QByteArray SimulatedEsp32S3Rom::readFlash(std::int64_t offset, std::int64_t length) const {
    // Missing sectors read as erased; there is no bounds check, so callers keep the range inside
    // the flash.
    QByteArray out(qsizetype(length), char(0xFF));
    for (std::int64_t sector = offset / kSectorSize * kSectorSize; sector < offset + length; sector += kSectorSize) {
        const auto it = sectors_.find(sector);
        if (it == sectors_.end()) continue;
        const std::int64_t from = std::max(sector, offset);
        const std::int64_t to = std::min(sector + kSectorSize, offset + length);
        out.replace(qsizetype(from - offset), qsizetype(to - from), it->second.constData() + (from - sector),
                    qsizetype(to - from));
    }
    return out;
}

void SimulatedEsp32S3Rom::preloadFlash(std::int64_t offset, const QByteArray& bytes) {
    // Erasing first makes the preload replace what was there rather than AND with it; bytes of the
    // same sectors outside the range become 0xFF too.
    eraseSectors(offset, offset + bytes.size());
    andInto(offset, bytes);
}

namespace {

constexpr int kOtaSelectEntryBytes = 32;

// The check the bootloader keeps of an entry's sequence number.
std::uint32_t sequenceCrc(std::uint32_t sequence) {
    QByteArray bytes;
    appendU32(bytes, sequence);
    // zlib's crc32 with an initial value of 0xFFFFFFFF over the four little-endian bytes of the
    // sequence.
    return std::uint32_t(crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef*>(bytes.constData()), 4));
}

}  // namespace

QByteArray SimulatedEsp32S3Rom::bootDataSelecting(int slot, std::int64_t areaBytes) {
    // Only the first entry of the area is filled; the rest, the second sector included, stays
    // erased.
    QByteArray area(qsizetype(areaBytes), char(0xFF));
    QByteArray entry;
    const std::uint32_t sequence = std::uint32_t(slot) + 1;  // with two slots, slot = (sequence - 1) % 2
    appendU32(entry, sequence);
    // Layout: sequence, 20 label bytes, state, then the check, 32 bytes in all, so the check is
    // word 7, where bootAppOffset reads it.
    entry.append(20, char(0xFF));  // no label
    appendU32(entry, 0xFFFFFFFF);  // state: not tracked
    appendU32(entry, sequenceCrc(sequence));
    area.replace(0, kOtaSelectEntryBytes, entry);
    return area;
}

std::optional<std::int64_t> SimulatedEsp32S3Rom::bootAppOffset() const {
    const auto table = lv::tryParsePartitionTable(readFlash(lv::kEspPartitionTableOffset, lv::kEspPartitionTableBytes));
    if (!table) return std::nullopt;
    const lv::EspPartitionEntry* factory = nullptr;
    const lv::EspPartitionEntry* bootData = nullptr;
    std::map<int, const lv::EspPartitionEntry*> otaSlots;  // by slot number
    for (const auto& entry : *table) {
        if (entry.type == 0 && entry.subtype == 0) factory = &entry;
        // OTA subtypes 0x10–0x1F stand for slots 0–15, and the map keeps them in slot order.
        if (entry.type == 0 && entry.subtype >= 0x10 && entry.subtype <= 0x1F) otaSlots[entry.subtype - 0x10] = &entry;
        if (entry.type == 1 && entry.subtype == 0) bootData = &entry;
    }
    // The newest valid entry of the two sectors picks the slot; with none the
    // factory app starts, or without one the lowest OTA slot.
    std::optional<std::uint32_t> newest;
    // Without a boot data entry or any OTA slot both sectors are skipped, and the choice falls to
    // the factory app.
    for (int sector = 0; bootData && !otaSlots.empty() && sector < 2; ++sector) {
        const QByteArray entry = readFlash(bootData->offset + sector * kSectorSize, kOtaSelectEntryBytes);
        const std::uint32_t sequence = word(entry, 0);
        // Erased entries and entries whose check does not match are skipped.
        if (sequence == 0xFFFFFFFF || word(entry, 7) != sequenceCrc(sequence)) continue;
        if (!newest || sequence > *newest) newest = sequence;
    }
    if (newest) {
        // The index counts among the slots present in the table, e.g. with two slots and newest
        // sequence 2, (2 - 1) % 2 = 1 picks the second slot in the map.
        const int index = int((*newest - 1) % std::uint32_t(otaSlots.size()));
        const auto slot = std::next(otaSlots.begin(), index);
        return slot->second->offset;
    }
    if (factory) return factory->offset;
    if (!otaSlots.empty()) return otaSlots.begin()->second->offset;
    return std::nullopt;
}

std::uint32_t SimulatedEsp32S3Rom::registerValue(std::uint32_t address) const {
    // These addresses read from the faults or fixed values, so a write to them is logged and
    // stored but never changes what is read back.
    if (address == kChipMagicRegister) return faults_.chipMagic;
    if (address == kConsoleRegister) return faults_.consoleMode;
    if (address == kMacWord0Register) return kMacWord0;
    if (address == kMacWord1Register) return kMacWord1;
    const auto it = registers_.find(address);
    // Any other register that was never written reads as 0.
    return it == registers_.end() ? 0 : it->second;
}

}  // namespace lv::sim
