// vxasm refuses bad sources with `file:line:` messages, exit status 1, and
// leaves the output file alone.
#include "image_file.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

// One bad source with the error it must give. Line and message are checked separately, so the
// right text at the wrong line still fails.
struct ErrorCase {
    const char* what;
    const char* source;  // line 1 is always the main program's .func
    // Counted from 1. It names the place of the mistake: the call, not the later .func it
    // disagrees with; the second definition of a label; the opening native of a block left open.
    int line;
    // Only a part of the message, searched for in vxasm's standard error, so the wording around it
    // may change.
    const char* message;
};

TEST(AssemblerErrors, EachNamesItsLineAndWritesNothing)
{
    // To find a case's line, count the line ends before the mistake and add 1: "undefined vmgoto
    // label" has two before vmgoto, so 3. In ".org backwards", offset 4 lies before main's code,
    // because the table and main's record come first.
    const ErrorCase cases[] = {
        {"unknown command", ".func main frame=20\ncommand G@NOPE 0\n", 2, "unknown command 'G@NOPE'"},
        {"too few command arguments", ".func main frame=20\nreturn\ncommand G@SETUP 10 11 12\n", 3,
         "command G@SETUP expects 5 arguments, 2 given"},
        {"too many command arguments", ".func main frame=20\ncommand ABS 8 9 10\n", 2,
         "command ABS expects 1 argument, 2 given"},
        {"call argument count", ".func main frame=20\ncall two 8 9\n.func two frame=12 params=9,10\n", 2,
         "function 'two' takes 2 arguments, 1 given"},
        {"exfunc argument count",
         ".func main frame=20\nexfunc_call ext 8 9\n.exfunc ext dll=\"a.so\" symbol=\"f\" result=int params=int,int\n",
         2, "function 'ext' takes 2 arguments, 1 given"},
        {"unknown function", ".func main frame=20\n\ncall nothing 0\n", 3, "unknown function 'nothing'"},
        {"undefined vmgoto label", ".func main frame=20\nnative\n  vmgoto nowhere\nendnative\n", 3,
         "undefined label 'nowhere'"},
        {"undefined native jump label", ".func main frame=20\nnative\n  mov eax, 1\n  jmp nowhere\nendnative\n", 4,
         "undefined label 'nowhere'"},
        {"native syntax error", ".func main frame=20\nnative\n  mov eax, 1\n  movx eax, 2\n  ret\nendnative\n", 4,
         "no such instruction"},
        {"native absolute label reference",
         ".func main frame=20\nnative\ntop:\n  mov eax, 1\n  mov eax, offset top\n  ret\nendnative\n", 5,
         "needs a relocation"},
        {"label defined twice", ".func main frame=20\nagain: return\nnative\nagain:\n  ret\nendnative\n", 4,
         "label 'again' is already defined at line 2"},
        {".org backwards", ".func main frame=20\nreturn\nreturn\n.org 4\n", 4, "backwards"},
        {"text without Shift-JIS form", ".func main frame=20\n.const 9 \"caf\xc3\xa9\"\nreturn\n", 2,
         "no Shift-JIS form"},
        {".const after code", ".func main frame=20\nreturn\n.const 9 \"x\"\n", 3, "before the function's first"},
        {"native block left open", ".func main frame=20\nnative\n  ret\n", 2, "not closed with endnative"},
        {"params on the main program", ".func main frame=20 params=9\nreturn\n", 1, "takes no params="},
        {".set without a value", ".func main frame=20\n.set 9\n", 2, ".set needs a slot and a value"},
        {".set of slot 0", ".func main frame=20\nreturn\n.set 0 5\n", 3, "cannot write slot 0"},
        {".set outside the frame", ".func main frame=20\n.set 20 5\n", 2, "slot 20 lies outside the frame of 20"},
        {".set of a word", ".func main frame=20\n.set 9 five\n", 2, "must be an integer or a float, not 'five'"},
        {".set of a float too large", ".func main frame=20\n.set 9 1e39\n", 2, "integer or a float, not '1e39'"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::path output = dir / "out.vxi";
        // Known bytes in an existing output let the last check tell a file left alone from one
        // emptied or rewritten.
        testsupport::writeFile(output, "previous contents");
        testsupport::RunResult run = testsupport::assemble(c.source, output);
        EXPECT_EQ(run.exitCode, 1);
        std::string where = output.string() + ".vxs:" + std::to_string(c.line) + ": ";
        EXPECT_NE(run.err.find(where), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(testsupport::readFile(output), "previous contents");
    }
}

}  // namespace
