// vxasm: assembles a program image from readable source.
//
//   vxasm [-o OUT] [--bare | --player [PLAYER]] SOURCE
//
// --bare (the default) writes the 22-byte magic and the image; --player writes
// a copy of the player (PLAYER, or the player built beside this tool) with the
// magic and image appended, mode 0755. OUT defaults to SOURCE with .vxi.
// Errors print as `file:line: error: ...`, exit with status 1 and write nothing.
//
// Syntax (details in docs/vxasm.md)
//   ; comment                  tokens are separated by blanks and commas
//   numbers: 12, -3, 0x1F      strings: "UTF-8 text" with \\ \" \n \t \xNN (raw byte);
//                              text is stored as Shift-JIS
//   .instance L | 0xNN         fourth magic byte (before the first function; default blank)
//   .func NAME frame=N [globals=G] [params=S1,S2,...]
//                              a user function; the first one is the main program
//                              (no params=; globals= only there)
//   .const SLOT "text" [offset=N]   string constant, before the function's code
//   .endfunc                   optional
//   .exfunc NAME dll="x.dll" symbol="name" result=int|string|none params=int,string,...
//   LABEL:                     image offset of what follows; one namespace with native labels
//   return | end_function
//   call FUNC RESULT ARG...              FUNC by name or number; args = the callee's params
//   exfunc_call FUNC RESULT ARG...       args in call order (stored last first)
//   command NAME RESULT ARG...           exactly the signature's argument count
//   command #N RESULT ARG...             raw command number, unchecked
//   str_assign TARGET SOURCE [mode=M] [offset=X] [flags=F]    mode 0x80 by default
//   str_concat FIRST SECOND RESULT [mode=M] [flags=F]         flags: number, first, second, both
//   str_compare gt|lt|ge|le|ne|eq|N FIRST SECOND RESULT [mode=M] [flags=F]
//   native ... endnative       x86-32 code, Intel syntax, one line each; `vmgoto LABEL`
//                              stores LABEL's offset in slot 0 and returns to the VM
//   .org OFFSET | .word V,... | .byte V,...   padding and raw data (.word also takes labels)
#include "gas_runner.h"
#include "gas_translation.h"
#include "source_program.h"

#include "platform/os/process.h"
#include "vm/program_image.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef VINDARA_DEFAULT_PLAYER
#define VINDARA_DEFAULT_PLAYER "vindara"
#endif

namespace {

namespace fs = std::filesystem;

// The player to copy for --player without a path: the one installed beside
// vxasm, else the one vxasm was built with.
std::string defaultPlayer()
{
    std::error_code ec;
    fs::path beside = fs::path(platform::ownExecutablePath()).parent_path() / "vindara";
    if (!beside.parent_path().empty() && fs::is_regular_file(beside, ec))
        return beside.string();
    return VINDARA_DEFAULT_PLAYER;
}

struct Arguments {
    std::string source;
    std::string output;
    bool player = false;
    std::string playerPath = defaultPlayer();
};

void printUsage()
{
    std::fprintf(stderr, "usage: vxasm [-o OUT] [--bare | --player [PLAYER]] SOURCE\n");
}

// SOURCE is the last plain argument, so `--player PATH SOURCE` and `--player SOURCE` both read.
bool parseArguments(int argc, char** argv, Arguments& args)
{
    std::vector<std::string> plain;
    int afterPlayer = -1;  // index in `plain` of an argument that directly followed --player
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) {
            args.output = argv[++i];
        } else if (a == "--bare") {
            args.player = false;
        } else if (a == "--player") {
            args.player = true;
            if (i + 1 < argc && argv[i + 1][0] != '-')
                afterPlayer = int(plain.size());
        } else if (a.rfind("--player=", 0) == 0) {
            args.player = true;
            args.playerPath = a.substr(9);
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else {
            plain.push_back(a);
        }
    }
    if (plain.size() == 2 && afterPlayer == 0)
        args.playerPath = plain[0];
    else if (plain.size() != 1)
        return false;
    args.source = plain.back();
    if (args.output.empty())
        args.output = fs::path(args.source).replace_extension(".vxi").string();
    return true;
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The magic is put together here at run time; the player never holds it whole.
std::string magic(uint8_t instanceByte)
{
    std::string m = std::string("KV") + "X" + " 040105(C) " + "KORI" + "META";
    m[3] = char(instanceByte);
    return m;
}

void printDiagnostics(const std::string& source, const std::vector<vxasm::Diagnostic>& diagnostics)
{
    for (const vxasm::Diagnostic& d : diagnostics) {
        std::string where = d.line > 0 ? source + ":" + std::to_string(d.line) : source;
        std::fprintf(stderr, "%s: %s: %s\n", where.c_str(), d.warning ? "warning" : "error", d.message.c_str());
    }
}

bool hasError(const std::vector<vxasm::Diagnostic>& diagnostics)
{
    for (const vxasm::Diagnostic& d : diagnostics)
        if (!d.warning)
            return true;
    return false;
}

bool writeOutput(const Arguments& args, const std::string& bytes)
{
    {
        std::ofstream out(args.output, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(bytes.data(), std::streamsize(bytes.size())))
            return false;
    }
    std::error_code ec;
    fs::perms mode = args.player ? fs::perms(0755) : fs::perms(0644);
    fs::permissions(args.output, mode, fs::perm_options::replace, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!parseArguments(argc, argv, args)) {
        printUsage();
        return 1;
    }
    std::optional<std::string> text = readWholeFile(args.source);
    if (!text) {
        std::fprintf(stderr, "vxasm: cannot read %s\n", args.source.c_str());
        return 1;
    }
    std::vector<vxasm::Diagnostic> diagnostics;
    vxasm::SourceProgram program = vxasm::parseSource(*text, diagnostics);
    vxasm::GasSource gas;
    std::optional<std::vector<uint8_t>> image;
    if (!hasError(diagnostics) && vxasm::translateToGas(program, gas, diagnostics))
        image = vxasm::assembleWithGas(gas, diagnostics);
    printDiagnostics(args.source, diagnostics);
    if (!image || hasError(diagnostics))
        return 1;

    std::string bytes;
    if (args.player) {
        std::optional<std::string> player = readWholeFile(args.playerPath);
        if (!player) {
            std::fprintf(stderr, "vxasm: cannot read the player %s\n", args.playerPath.c_str());
            return 1;
        }
        const auto* data = reinterpret_cast<const uint8_t*>(player->data());
        if (std::optional<size_t> at = vm::findMagic({data, player->size()})) {
            std::fprintf(stderr, "vxasm: %s already holds an image magic at byte %zu; an appended image would not be found\n",
                         args.playerPath.c_str(), *at);
            return 1;
        }
        bytes = std::move(*player);
    }
    bytes += magic(program.instanceByte);
    bytes.append(reinterpret_cast<const char*>(image->data()), image->size());
    if (!writeOutput(args, bytes)) {
        std::fprintf(stderr, "vxasm: cannot write %s\n", args.output.c_str());
        return 1;
    }
    return 0;
}
