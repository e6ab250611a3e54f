// The random program generator's machinery: an assembler on the Zydis
// encoder that tracks which flags and x87 condition codes are defined and
// how deep the x87 stack is, so that generated code only consumes state the
// processor defines.
#pragma once

#include <Zydis/Zydis.h>

#include <cstdint>
#include <random>
#include <vector>

#include "native_differential.h"

namespace nativetest {

constexpr uint32_t flagCF = 0x001, flagPF = 0x004, flagAF = 0x010, flagZF = 0x040, flagSF = 0x080, flagOF = 0x800;
constexpr uint32_t arithmeticFlags = flagCF | flagPF | flagAF | flagZF | flagSF | flagOF;
constexpr uint32_t fpuC0 = 0x0100, fpuC1 = 0x0200, fpuC2 = 0x0400, fpuC3 = 0x4000;

// Frame layout of generated programs (offsets from EBX).
constexpr int32_t integerArea = 0;          // [0, 2048): random integers
constexpr int32_t integerAreaEnd = 2048;
constexpr int32_t floatPool = 2048;         // 64 single-precision values
constexpr int32_t doublePool = 2304;        // 64 double-precision values
constexpr int32_t storeArea = 2816;         // [2816, 3584): results of float stores
constexpr int32_t storeAreaEnd = 3584;
constexpr int32_t tableArea = 3584;         // jump tables
constexpr int32_t counterArea = 4032;       // loop counters, one word per nesting level

struct Operand {
    ZydisEncoderOperand op{};
};
Operand reg(ZydisRegister r);
Operand imm(int64_t value);
Operand mem(ZydisRegister base, int32_t disp, int bytes, ZydisRegister index = ZYDIS_REGISTER_NONE, int scale = 0);

class Generator {
public:
    Generator(std::mt19937_64& rng, uint32_t codeBase);
    GeneratedProgram generate();

private:
    // Encodes one instruction; false (and nothing emitted) when it cannot
    // be encoded or would read flags or condition codes that are undefined.
    bool emit(ZydisMnemonic m, std::initializer_list<Operand> operands, uint32_t extraUndefined = 0,
              bool updatesFlags = true, bool locked = false);
    // A read-modify-write of memory, sometimes with a LOCK prefix.
    bool emitMaybeLocked(ZydisMnemonic m, std::initializer_list<Operand> operands);
    void emitBytes(std::initializer_list<uint8_t> bytes);
    uint32_t here() const { return uint32_t(code_.size()); }
    void patchRel32(uint32_t field, uint32_t target);

    int random(int n) { return int(rng_() % uint64_t(n)); }
    bool chance(int percent) { return random(100) < percent; }
    ZydisRegister writable(int bits);
    ZydisRegister readable(int bits);
    Operand integerMemory(int bytes);
    Operand pick(int bits, bool allowMemory);
    int64_t interestingImmediate(int bits);

    // instruction families (native_differential_families.cpp)
    void genItems(int count);
    void genOne(bool restricted);
    void genAlu();
    void genUnary();
    void genMoves();
    void genShift();
    void genMulDiv();
    void genConditional();
    void genBits();
    void genX87();
    void genSse();
    Operand nanFreeSource(int destination, int source);
    void genString();
    void genStack();
    void genFlagOps();
    void genBranchOver();
    void genLoop();
    void genCall();
    void genIndirect();
    void genFault();
    void balanceStack(int32_t bytes);
    void balanceX87(int depth);

    void end();  // a fault item: nothing after it runs
    void jumpOver(bool conditional);

    std::mt19937_64& rng_;
    uint32_t codeBase_;
    std::vector<uint8_t> code_;
    ZydisDecoder decoder_{};
    uint32_t definedFlags_ = arithmeticFlags;
    uint32_t definedFpu_ = 0;
    int x87Depth_ = 0;
    int32_t pushed_ = 0;          // bytes pushed in the current function
    int32_t popFloor_ = 0;        // a loop body pops only what it pushed itself
    uint32_t reserved_ = 0;       // guest registers (bit per encoding) a construct owns
    int nesting_ = 0;
    bool inSubroutine_ = false;
    bool ended_ = false;
    CompareMask endMask_;         // the state where a fault item ended the program
    struct Fixup {
        uint32_t field;           // offset in the main code
        uint32_t target;          // main-code offset, when subroutine < 0
        int subroutine;
        bool absolute;            // a 32-bit address, else a rel32
    };
    std::vector<Fixup> fixups_;
    std::vector<std::vector<uint8_t>> subroutineCode_;
    std::vector<std::pair<uint32_t, uint32_t>> frameWords_;
    friend GeneratedProgram generateProgram(std::mt19937_64& rng, uint32_t codeBase);
};

}  // namespace nativetest
