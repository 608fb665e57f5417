#include "tools/check/model/instruction_decode.h"

#include <cstdio>
#include <cstring>

namespace aa::check {
namespace {

constexpr const char* kRegisters[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
constexpr const char* kConditions[] = {"jo", "jno", "jb", "jae", "jz", "jnz", "jbe", "ja",
                                       "js", "jns", "jp", "jnp", "jl", "jge", "jle", "jg"};

std::string Hex32(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string HexSmall(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Appends "+term", or just "term" to an empty text.
void AppendTerm(std::string& text, const std::string& term)
{
    if (!text.empty()) {
        text += '+';
    }
    text += term;
}

std::string Bracketed(const std::string& text)
{
    std::string out = "[";
    out += text;
    out += ']';
    return out;
}

uint32_t Read32(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// The memory or register operand of a ModRM byte at bytes[0] and its length (ModRM, SIB and
// displacement); 0 when the bytes end first.
uint32_t ModrmOperand(const uint8_t* bytes, uint32_t available, std::string& operand)
{
    if (available < 1) {
        return 0;
    }
    const uint8_t modrm = bytes[0];
    const uint32_t mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3) {
        operand = kRegisters[rm];
        return 1;
    }
    uint32_t length = 1;
    std::string base;
    if (rm == 4) {  // SIB
        if (available < 2) {
            return 0;
        }
        const uint8_t sib = bytes[1];
        const uint32_t scale = 1u << (sib >> 6), index = (sib >> 3) & 7, sibBase = sib & 7;
        length = 2;
        if (!(sibBase == 5 && mod == 0)) {
            base = kRegisters[sibBase];
        }
        if (index != 4) {
            AppendTerm(base, kRegisters[index]);
            if (scale != 1) {
                base += '*';
                base += std::to_string(scale);
            }
        }
        if (sibBase == 5 && mod == 0) {
            if (available < length + 4) {
                return 0;
            }
            AppendTerm(base, Hex32(Read32(bytes + length)));
            length += 4;
        }
    } else if (rm == 5 && mod == 0) {
        if (available < 5) {
            return 0;
        }
        operand = Bracketed(Hex32(Read32(bytes + 1)));
        return 5;
    } else {
        base = kRegisters[rm];
    }
    if (mod == 1) {
        if (available < length + 1) {
            return 0;
        }
        const auto disp = static_cast<int8_t>(bytes[length]);
        base += disp < 0 ? '-' : '+';
        base += HexSmall(static_cast<uint32_t>(disp < 0 ? -disp : disp));
        length += 1;
    } else if (mod == 2) {
        if (available < length + 4) {
            return 0;
        }
        base += '+';
        base += HexSmall(Read32(bytes + length));
        length += 4;
    }
    operand = Bracketed(base);
    return length;
}

DecodedInstruction Known(uint32_t length, uint8_t opcode, std::string text)
{
    DecodedInstruction d;
    d.length = length;
    d.opcode = opcode;
    d.text = std::move(text);
    return d;
}

}  // namespace

DecodedInstruction DecodeInstruction(const uint8_t* bytes, uint32_t available, uint32_t address)
{
    DecodedInstruction unknown;
    unknown.text = "unknown";
    if (available == 0) {
        return unknown;
    }
    const uint8_t op = bytes[0];
    if (op >= 0x70 && op <= 0x7F && available >= 2) {
        return Known(2, op,
                     std::string(kConditions[op - 0x70]) + " short " +
                         Hex32(address + 2 + static_cast<uint32_t>(static_cast<int8_t>(bytes[1]))));
    }
    if (op == 0x0F && available >= 6 && bytes[1] >= 0x80 && bytes[1] <= 0x8F) {
        return Known(6, bytes[1],
                     std::string(kConditions[bytes[1] - 0x80]) + " " +
                         Hex32(address + 6 + Read32(bytes + 2)));
    }
    if (op == 0xEB && available >= 2) {
        return Known(2, op,
                     "jmp short " +
                         Hex32(address + 2 + static_cast<uint32_t>(static_cast<int8_t>(bytes[1]))));
    }
    if ((op == 0xE9 || op == 0xE8) && available >= 5) {
        return Known(
            5, op,
            std::string(op == 0xE9 ? "jmp " : "call ") + Hex32(address + 5 + Read32(bytes + 1)));
    }
    if (op == 0x90) {
        return Known(1, op, "nop");
    }
    if (op == 0xC3) {
        return Known(1, op, "ret");
    }
    if (op == 0xCC) {
        return Known(1, op, "int3");
    }
    if (op >= 0x50 && op <= 0x57) {
        return Known(1, op, std::string("push ") + kRegisters[op - 0x50]);
    }
    if (op >= 0x58 && op <= 0x5F) {
        return Known(1, op, std::string("pop ") + kRegisters[op - 0x58]);
    }
    if (op == 0x6A && available >= 2) {
        return Known(2, op, "push " + HexSmall(bytes[1]));
    }
    if (op == 0x68 && available >= 5) {
        return Known(5, op, "push " + Hex32(Read32(bytes + 1)));
    }
    if (op >= 0xB8 && op <= 0xBF && available >= 5) {
        return Known(5, op,
                     std::string("mov ") + kRegisters[op - 0xB8] + ", " + Hex32(Read32(bytes + 1)));
    }
    if ((op == 0xA1 || op == 0xA3) && available >= 5) {
        const std::string memory = Bracketed(Hex32(Read32(bytes + 1)));
        return Known(5, op, op == 0xA1 ? "mov eax, " + memory : "mov " + memory + ", eax");
    }
    // Instructions with a ModRM byte.
    std::string operand;
    const uint32_t modrmLength = ModrmOperand(bytes + 1, available - 1, operand);
    if (modrmLength == 0) {
        return unknown;
    }
    const uint8_t modrm = bytes[1];
    const uint32_t reg = (modrm >> 3) & 7;
    const bool memory = (modrm >> 6) != 3;
    DecodedInstruction d;
    d.opcode = op;
    d.modrm = modrm;
    d.hasModrm = true;
    d.length = 1 + modrmLength;
    if (op == 0x89 || op == 0x8B) {
        d.text = op == 0x89 ? "mov " + operand + ", " + kRegisters[reg]
                            : std::string("mov ") + kRegisters[reg] + ", " + operand;
        return d;
    }
    if (op == 0xC7 && reg == 0 && available >= d.length + 4) {
        d.text = "mov " + std::string(memory ? "dword " : "") + operand + ", " +
                 Hex32(Read32(bytes + d.length));
        d.length += 4;
        return d;
    }
    if (op == 0xFF && reg == 6) {
        d.text = "push " + std::string(memory ? "dword " : "") + operand;
        return d;
    }
    if ((op == 0xD8 || op == 0xD9) && memory) {
        constexpr const char* kD8[] = {"fadd", "fmul",  "fcom", "fcomp",
                                       "fsub", "fsubr", "fdiv", "fdivr"};
        constexpr const char* kD9[] = {"fld",   nullptr, "fst",   "fstp",
                                       nullptr, nullptr, nullptr, nullptr};
        const char* name = op == 0xD8 ? kD8[reg] : kD9[reg];
        if (name != nullptr) {
            d.text = std::string(name) + " dword " + operand;
            return d;
        }
    }
    if (op == 0xD8 && !memory) {
        constexpr const char* kD8Registers[] = {"fadd", "fmul",  "fcom", "fcomp",
                                                "fsub", "fsubr", "fdiv", "fdivr"};
        d.text = std::string(kD8Registers[reg]) + " st(0), st(" + std::to_string(modrm & 7) + ")";
        return d;
    }
    return unknown;
}

}  // namespace aa::check
