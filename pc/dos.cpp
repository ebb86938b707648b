/*
 * Serves INT 21h for the program. call takes the function from AH and sends it to console output,
 * vector get and set, file work on host stdio streams, or process exit. It clears carry first, so
 * only a path that calls fail sets it, with its error code in AX. Open files live in a table of
 * host streams indexed by DOS handle, and the destructor closes any still open. build_psp runs on
 * its own: it lays out the environment block and PSP in low memory and creates a DPMI selector for
 * each.
 */
#include "pc/dos.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "pc/dpmi.h"

namespace pc {

namespace {

// Segment stored as the top of memory in the PSP: 0xA000 × 16 is 640 KB, the end of conventional
// memory.
constexpr uint16_t TOP_OF_MEMORY_SEGMENT = 0xA000;
constexpr uint8_t PSP_INT20_OPCODE[2] = {0xCD, 0x20};
constexpr uint8_t CARRIAGE_RETURN = 0x0D;

enum class SeekOrigin : uint8_t { start = 0, current = 1, end = 2 };

// DOS takes BX, CX and DX as 16-bit values, so only the low half of each register counts.
uint16_t word(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

// Replaces AX and keeps EAX's upper half: EAX 0x12340000 with value 5 becomes 0x12340005.
void set_ax(CpuRegisters& regs, uint32_t value) { regs.eax = (regs.eax & 0xFFFF0000u) | word(value); }

void fail(CpuRegisters& regs, uint16_t code) {
    regs.carry = true;
    set_ax(regs, code);
}

void put_word(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

Dos::Dos(Machine& machine) : machine_(machine) {}

Dos::~Dos() {
    for (std::FILE*& f : files_) {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
}

// Packs each configured variable as NAME=value with its NUL from the block's start. A variable
// that would overflow is skipped, and a later, shorter one may still fit. Returns the block's size
// in bytes.
uint32_t Dos::build_environment() {
    uint8_t* block = machine_.low_memory() + ENVIRONMENT_ADDRESS;
    std::memset(block, 0, ENVIRONMENT_MAX_BYTES);
    uint32_t used = 0;
    for (const EnvironmentVariable& variable : machine_.config().environment) {
        const std::string entry = variable.name + "=" + variable.value;
        // Room for the string, its NUL and the empty string that ends the block.
        if (used + entry.size() + 2 > ENVIRONMENT_MAX_BYTES) {
            continue;
        }
        std::memcpy(block + used, entry.data(), entry.size());
        used += static_cast<uint32_t>(entry.size()) + 1;
    }
    // The empty string that ends the block; an empty block still holds two NULs.
    return used == 0 ? 2 : used + 1;
}

// Arguments after the program name each get a leading space: "a" and "bc" give " a bc", length 5.
// A null argv gives an empty tail, which is just length 0 and the CR.
void Dos::build_command_tail(uint8_t* psp, int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        tail += ' ';
        tail += argv[i];
    }
    // The length byte, 126 characters and the CR fill exactly the 128 bytes from 0x80 to the PSP's
    // end.
    if (tail.size() > PSP_COMMAND_TAIL_MAX) {
        tail.resize(PSP_COMMAND_TAIL_MAX);
    }
    psp[PSP_COMMAND_TAIL] = static_cast<uint8_t>(tail.size());
    std::memcpy(psp + PSP_COMMAND_TAIL + 1, tail.data(), tail.size());
    psp[PSP_COMMAND_TAIL + 1 + tail.size()] = CARRIAGE_RETURN;
}

uint16_t Dos::build_psp(int argc, char** argv) {
    const uint32_t environment_bytes = build_environment();
    Dpmi& dpmi = machine_.dpmi();
    // The environment comes first because its selector goes into the PSP. The limit is the size
    // less one, so a 5-byte block gets limit 4.
    const uint16_t environment_selector = dpmi.create_selector(ENVIRONMENT_ADDRESS, environment_bytes - 1);
    uint8_t* psp = machine_.low_memory() + PSP_ADDRESS;
    // Cleared first, so every PSP field not written below reads zero.
    std::memset(psp, 0, PSP_BYTES);
    std::memcpy(psp, PSP_INT20_OPCODE, sizeof PSP_INT20_OPCODE);
    put_word(psp + PSP_TOP_OF_MEMORY, TOP_OF_MEMORY_SEGMENT);
    put_word(psp + PSP_ENVIRONMENT_SELECTOR, environment_selector);
    build_command_tail(psp, argc, argv);
    return dpmi.create_selector(PSP_ADDRESS, PSP_BYTES - 1);
}

void Dos::print_string(CpuRegisters& regs) {
    const auto* text = static_cast<const char*>(regs.data);
    if (text == nullptr) {
        return;
    }
    size_t length = 0;
    // The '$' is not printed. Without one, 64 KB are written. A null text prints nothing and
    // leaves carry clear.
    while (length < DOS_PRINT_MAX && text[length] != '$') {
        ++length;
    }
    machine_.console_write(std::string_view(text, length));
}

// Only handles from 5 to 19 map to streams. Standard handles and out-of-range values give null,
// which callers report as an invalid handle.
std::FILE* Dos::file(uint32_t handle) const {
    const uint16_t h = word(handle);
    return h >= DOS_FIRST_FILE_HANDLE && h < DOS_HANDLES ? files_[h] : nullptr;
}

// A null name, an empty name, or a name with no NUL within 128 bytes fails as file not found.
void Dos::open_file(CpuRegisters& regs, const char* mode) {
    const auto* name = static_cast<const char*>(regs.data);
    const size_t length = name == nullptr ? DOS_PATH_MAX : strnlen(name, DOS_PATH_MAX);
    if (length == 0 || length == DOS_PATH_MAX) {
        fail(regs, DOS_ERROR_FILE_NOT_FOUND);
        return;
    }
    // Takes the lowest free slot, so closed handles are reused.
    int handle = DOS_FIRST_FILE_HANDLE;
    while (handle < DOS_HANDLES && files_[static_cast<size_t>(handle)] != nullptr) {
        ++handle;
    }
    if (handle == DOS_HANDLES) {
        fail(regs, DOS_ERROR_TOO_MANY_FILES);
        return;
    }
    // DOS separates directories with a backslash.
    std::string path(name, length);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    // The host opens a directory as a stream that reads nothing; DOS refuses it.
    std::error_code status;
    // This overload does not throw. If the check itself fails, the path is treated as no directory
    // and fopen decides.
    if (std::filesystem::is_directory(path, status)) {
        fail(regs, DOS_ERROR_ACCESS_DENIED);
        return;
    }
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (f == nullptr) {
        // A failed create reports access denied and a failed open reports file not found, whatever
        // the host's reason.
        fail(regs, mode[0] == 'w' ? DOS_ERROR_ACCESS_DENIED : DOS_ERROR_FILE_NOT_FOUND);
        return;
    }
    files_[static_cast<size_t>(handle)] = f;
    set_ax(regs, static_cast<uint32_t>(handle));
}

void Dos::close_file(CpuRegisters& regs) {
    std::FILE* f = file(regs.ebx);
    if (f == nullptr) {
        fail(regs, DOS_ERROR_INVALID_HANDLE);
        return;
    }
    std::fclose(f);
    // Freeing the slot lets open_file hand out this handle again.
    files_[word(regs.ebx)] = nullptr;
}

void Dos::read_file(CpuRegisters& regs) {
    std::FILE* f = file(regs.ebx);
    if (f == nullptr || regs.buffer == nullptr) {
        fail(regs, f == nullptr ? DOS_ERROR_INVALID_HANDLE : DOS_ERROR_ACCESS_DENIED);
        return;
    }
    // A stream that last wrote must be positioned before it reads.
    std::fseek(f, 0, SEEK_CUR);
    // AX gets the bytes actually read, fewer than CX at end of file, with carry still clear.
    set_ax(regs, static_cast<uint32_t>(std::fread(regs.buffer, 1, word(regs.ecx), f)));
}

void Dos::write_file(CpuRegisters& regs) {
    const uint16_t handle = word(regs.ebx);
    const auto* data = static_cast<const char*>(regs.data);
    const uint16_t count = word(regs.ecx);
    if (data == nullptr && count > 0) {
        fail(regs, DOS_ERROR_ACCESS_DENIED);
        return;
    }
    // Handles 1 and 2 go to the machine's console without a stream. Other handles below 5 fail as
    // invalid.
    if (handle == DOS_STDOUT || handle == DOS_STDERR) {
        machine_.console_write(std::string_view(data, count));
        set_ax(regs, count);
        return;
    }
    std::FILE* f = file(handle);
    if (f == nullptr) {
        fail(regs, DOS_ERROR_INVALID_HANDLE);
        return;
    }
    std::fseek(f, 0, SEEK_CUR);
    const size_t written = count == 0 ? 0 : std::fwrite(data, 1, count, f);
    // Flushed on every call, so the bytes reach the host file before the call returns.
    std::fflush(f);
    set_ax(regs, static_cast<uint32_t>(written));
}

void Dos::seek_file(CpuRegisters& regs) {
    std::FILE* f = file(regs.ebx);
    if (f == nullptr) {
        fail(regs, DOS_ERROR_INVALID_HANDLE);
        return;
    }
    const auto origin = static_cast<SeekOrigin>(regs.eax & 0xFF);
    // CX:DX form a signed 32-bit offset: CX 0xFFFF, DX 0xFFFE gives −2.
    const auto offset = static_cast<int32_t>((word(regs.ecx) << 16) | word(regs.edx));
    int whence = SEEK_SET;
    switch (origin) {
    case SeekOrigin::start:
        whence = SEEK_SET;
        break;
    case SeekOrigin::current:
        whence = SEEK_CUR;
        break;
    case SeekOrigin::end:
        whence = SEEK_END;
        break;
    default:
        fail(regs, DOS_ERROR_INVALID_FUNCTION);
        return;
    }
    if (std::fseek(f, offset, whence) != 0) {
        fail(regs, DOS_ERROR_INVALID_FUNCTION);
        return;
    }
    const auto position = static_cast<uint32_t>(std::ftell(f));
    set_ax(regs, position);
    // The new position goes back as DX:AX, its high word in DX.
    regs.edx = (regs.edx & 0xFFFF0000u) | (position >> 16);
}

void Dos::call(CpuRegisters& regs) {
    regs.carry = false;
    // AH selects the function; AL carries its sub-argument (vector number, access mode, origin,
    // exit code).
    const uint8_t function = static_cast<uint8_t>(regs.eax >> 8);
    const uint8_t al = static_cast<uint8_t>(regs.eax);
    switch (function) {
    case DOS_WRITE_CHARACTER: {
        const char c = static_cast<char>(regs.edx & 0xFF);
        machine_.console_write(std::string_view(&c, 1));
        return;
    }
    case DOS_PRINT_STRING:
        print_string(regs);
        return;
    case DOS_SET_VECTOR:
        machine_.set_vector(al, regs.vector);
        return;
    case DOS_GET_VECTOR:
        regs.vector = machine_.vector(al);
        return;
    case DOS_CREATE_FILE:
        open_file(regs, "w+b");
        return;
    case DOS_OPEN_FILE:
        // Access code 3 is refused. Code 0 opens read-only; codes 1 and 2 open read-write.
        if ((al & 3) == 3) {
            fail(regs, DOS_ERROR_INVALID_ACCESS);
            return;
        }
        open_file(regs, (al & 3) == 0 ? "rb" : "r+b");
        return;
    case DOS_CLOSE_FILE:
        close_file(regs);
        return;
    case DOS_READ_FILE:
        read_file(regs);
        return;
    case DOS_WRITE_FILE:
        write_file(regs);
        return;
    case DOS_SEEK_FILE:
        seek_file(regs);
        return;
    case DOS_TERMINATE:
        // DOS 4Ch does not return, so no return follows this call.
        machine_.exit_program(al);
    default:
        fail(regs, DOS_ERROR_INVALID_FUNCTION);
        return;
    }
}

}  // namespace pc
