// Random instruction sequences run on the emulator and on the translator
// from the same state must end in the same state. CI runs twenty thousand;
// VINDARA_DIFFERENTIAL_SEQUENCES=1000000 runs the long check (and
// VINDARA_DIFFERENTIAL_SEED picks another series).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "native_differential.h"

namespace {

using namespace nativetest;

// An unset or empty variable gives the fallback. Base 0 lets the value be written in decimal, in
// hex with 0x or in octal with a leading 0; text that doesn't begin with a number reads as 0, not
// as the fallback.
uint64_t fromEnvironment(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

void applyFrameWords(StartState& start, const GeneratedProgram& program)
{
    // Each word replaces four random bytes of the frame, so this has to come after randomStart,
    // which fills the whole frame.
    for (const auto& [offset, value] : program.frameWords)
        std::memcpy(start.frame.data() + offset, &value, 4);
}

TEST(NativeDifferential, RandomSequencesEndInTheSameState)
{
    EnginePair pair;
    ASSERT_TRUE(pair.valid());
    uint64_t count = fromEnvironment("VINDARA_DIFFERENTIAL_SEQUENCES", 20000);
    uint64_t seed = fromEnvironment("VINDARA_DIFFERENTIAL_SEED", 0x5EED0000);
    uint64_t maxFailures = fromEnvironment("VINDARA_DIFFERENTIAL_FAILURES", 5);
    uint64_t failures = 0;
    for (uint64_t i = 0; i < count && failures < maxFailures; ++i) {
        // Every sequence gets its own generator, so the seed printed with a failure replays it
        // alone, as the first sequence of a run started from that seed. The program is drawn
        // before the start state from the same generator; swapping the two would change what every
        // seed means.
        std::mt19937_64 rng(seed + i);
        GeneratedProgram program = generateProgram(rng, pair.codeAddress());
        StartState start = randomStart(rng);
        applyFrameWords(start, program);
        EndState reference;
        std::string differences = pair.compare(program.code, start, program.mask, &reference);
        // Two engines that fault alike leave no difference, so an unplanned fault is added by hand
        // to make the sequence fail.
        if (reference.outcome.fault != platform::NativeFault::None && !program.endsWithFault)
            differences += "the program faulted where none was generated (a generator mistake)\n";
        if (!differences.empty()) {
            ++failures;
            ADD_FAILURE() << "sequence with seed " << (seed + i) << ":\n"
                          << differences << disassemble(program.code, pair.codeAddress());
        }
        if (count >= 100000 && (i + 1) % 100000 == 0)
            std::fprintf(stderr, "[differential] %llu sequences\n", static_cast<unsigned long long>(i + 1));
    }
}

}  // namespace
