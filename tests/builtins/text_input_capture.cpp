// Capturing the input method's messages: arming, what a capture keeps until
// it is read, the snapshot's clauses and target, candidates and selection,
// and the edit line's segments around a composition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/text_input.h"
#include "platform/os/text_codec.h"

namespace {

using builtins::CaptureState;
using builtins::TextInputState;
using platform::ImeClauseAttribute;
using platform::ImeMessage;

std::string sjis(const std::string& utf8) { return platform::utf8ToSjis(utf8); }

ImeMessage composition(std::vector<std::string> clauses, std::vector<ImeClauseAttribute> attributes)
{
    ImeMessage m;
    m.clauses = std::move(clauses);
    m.attributes = std::move(attributes);
    return m;
}

ImeMessage candidateWindow(std::vector<std::string> candidates)
{
    ImeMessage m;
    m.kind = platform::ImeMessageKind::OpenCandidates;
    m.candidates = std::move(candidates);
    return m;
}

constexpr auto in = ImeClauseAttribute::Input, conv = ImeClauseAttribute::Converted,
               target = ImeClauseAttribute::TargetConverted, targetRaw = ImeClauseAttribute::TargetNotConverted;

// The capture states: only an armed capture takes a message, and a capture
// stays until a query has read it, however often the program arms again.
TEST(TextInputCapture, ArmingAndCaptureStates)
{
    TextInputState state(nullptr);
    builtins::captureComposition(state, composition({"あ"}, {in}));
    EXPECT_EQ(state.capture, CaptureState::Idle);  // not armed: dropped
    builtins::refreshSnapshot(state);
    EXPECT_EQ(state.snapshot.clauseCount, 0u);

    builtins::armCapture(state);
    EXPECT_EQ(state.capture, CaptureState::Armed);
    builtins::captureComposition(state, composition({"にほん"}, {in}));
    EXPECT_EQ(state.capture, CaptureState::Captured);
    builtins::armCapture(state);                                 // the next frame's arming
    builtins::captureComposition(state, composition({"x"}, {in}));  // a second message before the read: dropped
    EXPECT_EQ(state.capture, CaptureState::Captured);
    EXPECT_EQ(builtins::clauseText(state, 1), "");  // the snapshot is only refreshed by a query
    builtins::refreshSnapshot(state);
    EXPECT_EQ(state.capture, CaptureState::Idle);
    EXPECT_EQ(builtins::clauseText(state, 1), sjis("にほん"));

    // Arming again empties the capture buffers but not the snapshot, which
    // stays until a new capture is read.
    builtins::armCapture(state);
    EXPECT_TRUE(state.composition.empty());
    builtins::refreshSnapshot(state);
    EXPECT_EQ(builtins::clauseText(state, 1), sjis("にほん"));
}

TEST(TextInputCapture, ClausesAndStatesFromCompositions)
{
    struct Case {
        const char* what;
        ImeMessage message;
        std::vector<std::string> clauses;  // UTF-8
        uint32_t targetClause;
    };
    const Case cases[] = {
        {"typing", composition({"にほんご"}, {in}), {"にほんご"}, 0},
        {"converted, second clause the target", composition({"日本", "語", "を"}, {conv, target, conv}),
         {"日本", "語", "を"}, 2},
        {"target not converted yet", composition({"日本", "ご"}, {conv, targetRaw}), {"日本", "ご"}, 2},
        {"two targets: the last counts", composition({"a", "b", "c"}, {target, conv, target}), {"a", "b", "c"}, 3},
        {"a clause Shift-JIS cannot hold is left out", composition({"😀", "語"}, {conv, target}), {"語"}, 1},
        {"composition ended", composition({}, {}), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextInputState state(nullptr);
        builtins::armCapture(state);
        builtins::captureComposition(state, c.message);
        builtins::refreshSnapshot(state);
        ASSERT_EQ(state.snapshot.clauseCount, c.clauses.size());
        EXPECT_EQ(state.snapshot.targetClause, c.targetClause);
        for (size_t i = 0; i < c.clauses.size(); ++i) {
            int32_t n = int32_t(i + 1);
            EXPECT_EQ(builtins::clauseText(state, n), sjis(c.clauses[i]));
            EXPECT_EQ(builtins::clauseState(state, n), uint32_t(n) == c.targetClause ? 3u : 2u);
        }
        for (int32_t outside : {0, -1, int32_t(c.clauses.size() + 1)}) {
            EXPECT_EQ(builtins::clauseText(state, outside), "");
            EXPECT_EQ(builtins::clauseState(state, outside), 0u);
        }
    }
}

// A candidate list is held from the moment its window opens, whatever the
// capture state, read through the snapshot, and dropped by committed text.
TEST(TextInputCapture, CandidatesAndSelection)
{
    auto ime = platform::createLocalInputMethod();
    TextInputState state(ime.get());
    EXPECT_EQ(builtins::candidateText(state, 1), "");

    ImeMessage converting = composition({"日本", "ご"}, {conv, target});
    ime->post(converting);
    ime->post(candidateWindow({"語", "後", "碁"}));
    ImeMessage said;
    ASSERT_TRUE(ime->takeMessage(said) && ime->takeMessage(said));
    builtins::captureCandidates(state, said);

    builtins::selectCandidate(state, 2);  // the program has not read the list yet: nothing asked
    EXPECT_FALSE(ime->takeMessage(said));
    EXPECT_EQ(builtins::candidateText(state, 2), sjis("後"));
    EXPECT_EQ(builtins::candidateText(state, 0), "");
    EXPECT_EQ(builtins::candidateText(state, 4), "");
    builtins::selectCandidate(state, 4);
    EXPECT_FALSE(ime->takeMessage(said));

    // The input method answers a selection with the candidate in place of
    // the target clause.
    builtins::selectCandidate(state, 3);
    ASSERT_TRUE(ime->takeMessage(said));
    EXPECT_EQ(said.clauses, (std::vector<std::string>{"日本", "碁"}));
    builtins::armCapture(state);
    builtins::captureComposition(state, said);
    builtins::refreshSnapshot(state);
    EXPECT_EQ(builtins::clauseText(state, 2), sjis("碁"));
    EXPECT_EQ(state.snapshot.targetClause, 2u);

    ImeMessage commit;
    commit.hasResult = true;
    commit.result = "日本碁";
    builtins::armCapture(state);
    builtins::captureComposition(state, commit);
    EXPECT_EQ(builtins::candidateText(state, 1), "");
    EXPECT_EQ(state.result, sjis("日本碁"));
    builtins::refreshSnapshot(state);
    EXPECT_EQ(state.snapshot.clauseCount, 0u);
}

TEST(TextInputCapture, EditLineSegments)
{
    struct Case {
        const char* what;
        const char* line;
        uint32_t cursor;
        ImeMessage message;
        std::vector<std::pair<std::string, uint32_t>> segments;  // text (UTF-8) and state, then state 0
    };
    const Case cases[] = {
        {"cursor at 0, no composition", "名前", 0, composition({}, {}), {{"名前", 1}}},
        {"cursor at the end, no composition", "名前", 4, composition({}, {}), {{"名前", 1}}},
        {"empty line", "", 0, composition({}, {}), {}},
        {"composition in the middle", "ab", 1, composition({"日本", "語"}, {target, conv}),
         {{"a", 1}, {"日本", 3}, {"語", 2}, {"b", 1}}},
        {"composition at the start", "ab", 0, composition({"に"}, {in}), {{"に", 2}, {"ab", 1}}},
        {"composition at the end", "ab", 2, composition({"に"}, {in}), {{"ab", 1}, {"に", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextInputState state(nullptr);
        state.editMode = true;
        state.line = sjis(c.line);
        state.cursor = c.cursor;
        builtins::armCapture(state);
        builtins::captureComposition(state, c.message);
        builtins::refreshSnapshot(state);
        int32_t n = 1;
        for (const auto& [text, segmentState] : c.segments) {
            builtins::EditSegment s = builtins::editSegment(state, n++);
            EXPECT_EQ(s.text, sjis(text));
            EXPECT_EQ(s.state, segmentState);
        }
        EXPECT_EQ(builtins::editSegment(state, n).state, 0u);
        EXPECT_EQ(builtins::editSegment(state, n).text, "");
    }
}

}  // namespace
