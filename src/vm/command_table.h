// The built-in command set shared with the compiler: numbers, names,
// signatures, owning families, needs-setup flags and result kinds. An image is
// only valid with exactly this table. It is constexpr so that handlers can be
// bound to their rows by name while compiling (command_binding.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vm {

// Rows run from 0 to 246, and a command's number is its index. A row too many in makeCommandTable
// fails to compile, but a row too few does not: std::array would fill the end with entries whose
// name is null, and findCommand would then build a string_view from that null. Change this
// together with the rows.
constexpr int commandCount = 247;
// Counts the result letter too. The longest signature in the table is that of G@CHRCOPYC2,
// "NSSSSFSFF": 9 letters, so three places are spare. CommandRow::typeCodes has exactly this many
// places, so a signature of 13 letters would not fit.
constexpr int maxSignatureLength = 12;

// Signature letters as type codes: N none, S integer, M string, F float.
enum class TypeCode : uint8_t { None = 0, Int = 1, String = 2, Float = 3 };

// Which raw handler value ends the program.
enum class ResultKind : uint8_t {
    // failureValue gives 0 for this kind as well, so the value alone proves nothing and
    // resultEndsProgram has to look at the kind. A 0 from RAND, for one, lets the program go on.
    Never = 0,         // results that cannot fail
    // Tested exactly like FlagZeroFails, since both compare with 0; the two differ in meaning, not
    // in effect here. G@COLOR, G@COLORA and G3@FRMSETMCOLOR carry this kind although their result
    // letter is N.
    ZeroFails = 1,     // handles and strings: 0 = failed
    // MID is the exception to "no result": its result letter is M, yet a raw 0 from it ends the
    // program in the same way.
    FlagZeroFails = 2, // no result, success flag: 0 = failed
    // Raw 100 fails, so 0 stays an ordinary answer. I@JOYAPOS, I@JOYDPOS and I@JOYBTN use this
    // kind, while I@JOYGET is Never.
    HundredFails = 3,  // joystick queries
    // Compared as the unsigned pattern 0xFFFFFFFF. The kind does not depend on the result letter:
    // F@FINDNEXT and P@INETRECV return strings and S@IMESETMODE returns nothing, yet a raw -1 from
    // them ends the program.
    MinusOneFails = 4,
    // The test is on the raw 32-bit integer, even for G3@FRMGETRAYDATA, whose result letter is F:
    // the integer 32767 ends the program there, while the bit pattern of the float 32767.0 does
    // not.
    Fails32767 = 5,
};

// The family whose handler list binds a command: one per *_commands.cpp list
// of the subsystems (CHDIR and CHDRIVE go with the files, which own the
// current folder).
enum class CommandFamily : uint8_t {
    None,        // XYZ@NOP: the compiler's placeholder, never handled
    Graphics2d,  // G@
    Scene3d,     // G3@
    Input,       // I@
    Values,      // values, text, mathematics, arrays, the clock
    System,      // SYSEXIT, SYSEXITKEY and the S@ commands but text input's
    TextInput,   // S@IME..., S@KANJICHK
    // These rows do not form one block: CHDIR and CHDRIVE are 119 and 120, in the middle of the
    // Values rows, and the F@ commands are 208 to 222. A family therefore cannot be told from a
    // range of numbers.
    Files,       // F@, CHDIR, CHDRIVE
    Wave,        // W@
    Music,       // M@
    CdAudio,     // MM@
    Net,         // P@ connections and packets
    // Shares the P@ prefix with Net, so a prefix does not settle the family either: P@CLOSE is Net
    // and P@INETCLOSE is Download.
    Download,    // P@INET
};

// One row as written in the source. It holds no number of its own, because its position in the
// table is the number.
struct CommandEntry {
    const char* name;       // "G@SETUP"
    // "NSSSM" of G@PRINT means no result, three integers and a string: five letters, four
    // arguments. A command without arguments still has one letter, such as the "N" of G@FLIP or
    // the "S" of RAND.
    const char* signature;  // result letter first, then one letter per argument
    CommandFamily family;
    // True just in rows of Graphics2d and Scene3d. Every G3@ row has it, but five G@ rows do not:
    // G@SETUP itself, which could otherwise not be called at all, and G@WINDOWSET, G@FONT, G@COLOR
    // and G@COLORA.
    bool needsSetup;        // needs a graphics device set up by G@SETUP
    // Both sides of a failure come from this field: failureValueOf derives the value a handler
    // returns from it, and resultEndsProgram tests a value against the same kind. A change here
    // moves both together.
    ResultKind resultKind;
};

namespace detail {
// The using-enum lines bring None, Never, ZeroFails and the rest into this function alone, which
// keeps the rows short without spilling such common names into vm. The two enums share no
// enumerator name; importing TypeCode as well would fail, because its None clashes with that of
// CommandFamily.
consteval std::array<CommandEntry, commandCount> makeCommandTable()
{
    using enum CommandFamily;
    using enum ResultKind;
    // The outer braces belong to std::array and the inner ones to the array inside it. Order is
    // the whole numbering, and the trailing numbers are comments that nothing checks. A row put in
    // after G@PRINT (5) would turn G@FONT from 6 into 7 and shift every later command, so an image
    // that uses the old numbers would call the wrong commands.
    return {{
        {"XYZ@NOP", "N", None, false, Never},  // 0
        {"G@SETUP", "SSSSSS", Graphics2d, false, ZeroFails},  // 1
        {"G@DISPMODEGET", "SSS", Graphics2d, true, Never},  // 2
        {"G@DISPMODECOUNT", "S", Graphics2d, true, Never},  // 3
        {"G@WINDOWSET", "NS", Graphics2d, false, FlagZeroFails},  // 4
        {"G@PRINT", "NSSSM", Graphics2d, true, FlagZeroFails},  // 5
        {"G@FONT", "NSSSSM", Graphics2d, false, FlagZeroFails},  // 6
        {"G@COLOR", "NSSS", Graphics2d, false, ZeroFails},  // 7
        {"G@COLORA", "NSSSS", Graphics2d, false, ZeroFails},  // 8
        {"G@FLIP", "N", Graphics2d, true, FlagZeroFails},  // 9
        {"G@CHRCLEAR", "NSSSSS", Graphics2d, true, FlagZeroFails},  // 10
        {"G@CHRCLEARRECT", "NSSSSS", Graphics2d, true, FlagZeroFails},  // 11
        {"G@CHRLOAD", "SMM", Graphics2d, true, ZeroFails},  // 12
        {"G@RELEASE", "NS", Graphics2d, true, FlagZeroFails},  // 13
        {"G@CHRCOPY", "NSSSFF", Graphics2d, true, FlagZeroFails},  // 14
        {"G@CHRCOPYF", "NSSSFF", Graphics2d, true, FlagZeroFails},  // 15
        {"G@CHRCOPYC", "NSSSSSFF", Graphics2d, true, FlagZeroFails},  // 16
        {"G@CHRCOPY2", "NSSFSFF", Graphics2d, true, FlagZeroFails},  // 17
        {"G@CHRCOPYF2", "NSSFSFF", Graphics2d, true, FlagZeroFails},  // 18
        {"G@CHRCOPYC2", "NSSSSFSFF", Graphics2d, true, FlagZeroFails},  // 19
        {"G@CHRRECT", "NSSSSS", Graphics2d, true, FlagZeroFails},  // 20
        {"G@CHRSAVE", "NSMMS", Graphics2d, true, FlagZeroFails},  // 21
        {"G@CHRMAKE", "SSSS", Graphics2d, true, ZeroFails},  // 22
        {"G@CHRLOADCKEY", "NSSS", Graphics2d, true, Never},  // 23
        {"G@CHRCOLORA", "NSSSSS", Graphics2d, true, Never},  // 24
        {"G@CHRSETBLEND", "NSSS", Graphics2d, true, FlagZeroFails},  // 25
        {"G@CHREFBLUR", "NSF", Graphics2d, true, FlagZeroFails},  // 26
        {"G@CHREFMONO", "NSFFFF", Graphics2d, true, FlagZeroFails},  // 27
        {"G3@ADD", "NSS", Scene3d, true, FlagZeroFails},  // 28
        {"G3@DELETE", "NSS", Scene3d, true, FlagZeroFails},  // 29
        {"G3@RELEASE", "NS", Scene3d, true, FlagZeroFails},  // 30
        {"G3@RENDER", "NSS", Scene3d, true, FlagZeroFails},  // 31
        {"G3@DEVSETVIEWPORT", "NSSSSFF", Scene3d, true, FlagZeroFails},  // 32
        {"G3@CAMERASETEYE", "NFFF", Scene3d, true, Never},  // 33
        {"G3@CAMERASETLOOK", "NFFF", Scene3d, true, Never},  // 34
        {"G3@CAMERASETUP", "NFFF", Scene3d, true, Never},  // 35
        {"G3@CAMERASETFOV", "NF", Scene3d, true, Never},  // 36
        {"G3@CAMERASETPRO", "NFF", Scene3d, true, Never},  // 37
        {"G3@CAMERASETDOF", "NFFFF", Scene3d, true, Never},  // 38
        {"G3@LIGHTMAKE", "SSFFFF", Scene3d, true, ZeroFails},  // 39
        {"G3@LIGHTSETENABLE", "NSS", Scene3d, true, FlagZeroFails},  // 40
        {"G3@LIGHTSETCOLOR", "NSFFFF", Scene3d, true, FlagZeroFails},  // 41
        {"G3@LIGHTSETDIR", "NSFFF", Scene3d, true, FlagZeroFails},  // 42
        {"G3@LIGHTSETPOS", "NSFFF", Scene3d, true, FlagZeroFails},  // 43
        {"G3@LIGHTSETRANGE", "NSF", Scene3d, true, FlagZeroFails},  // 44
        {"G3@LIGHTSETUMBRA", "NSFF", Scene3d, true, FlagZeroFails},  // 45
        {"G3@LIGHTSETAT", "NSFFF", Scene3d, true, FlagZeroFails},  // 46
        {"G3@FRMSETFOGMODE", "NSS", Scene3d, true, FlagZeroFails},  // 47
        {"G3@FRMSETFOGCOLOR", "NSFFFF", Scene3d, true, FlagZeroFails},  // 48
        {"G3@FRMSETFOGSTART", "NSF", Scene3d, true, FlagZeroFails},  // 49
        {"G3@FRMSETFOGEND", "NSF", Scene3d, true, FlagZeroFails},  // 50
        {"G3@FRMSETFOGDENSITY", "NSF", Scene3d, true, FlagZeroFails},  // 51
        {"G3@FRMLOAD", "SM", Scene3d, true, ZeroFails},  // 52
        {"G3@FRMMAKE", "S", Scene3d, true, ZeroFails},  // 53
        {"G3@FRMSETPOS", "NSFFF", Scene3d, true, FlagZeroFails},  // 54
        {"G3@FRMSETPOSREL", "NSFFF", Scene3d, true, FlagZeroFails},  // 55
        {"G3@FRMSETPOSAUTO", "NSFFF", Scene3d, true, FlagZeroFails},  // 56
        {"G3@FRMSETROT", "NSFFF", Scene3d, true, FlagZeroFails},  // 57
        {"G3@FRMSETROTREL", "NSFFF", Scene3d, true, FlagZeroFails},  // 58
        {"G3@FRMSETROTAUTO", "NSFFF", Scene3d, true, FlagZeroFails},  // 59
        {"G3@FRMSETSCALE", "NSFFF", Scene3d, true, FlagZeroFails},  // 60
        {"G3@FRMSETENABLE", "NSS", Scene3d, true, FlagZeroFails},  // 61
        {"G3@FRMSETCULL", "NSS", Scene3d, true, FlagZeroFails},  // 62
        {"G3@FRMSETSHADE", "NSS", Scene3d, true, FlagZeroFails},  // 63
        {"G3@FRMSETFILTER", "NSS", Scene3d, true, FlagZeroFails},  // 64
        {"G3@FRMSETLIGHTD", "NSS", Scene3d, true, FlagZeroFails},  // 65
        {"G3@FRMSETLIGHTS", "NSS", Scene3d, true, FlagZeroFails},  // 66
        {"G3@FRMSETTEXENABLE", "NSSS", Scene3d, true, FlagZeroFails},  // 67
        {"G3@FRMSETBLEND", "NSSS", Scene3d, true, FlagZeroFails},  // 68
        {"G3@FRMSETAMBIENT", "NSFFF", Scene3d, true, FlagZeroFails},  // 69
        {"G3@FRMSETFSAA", "NSS", Scene3d, true, FlagZeroFails},  // 70
        {"G3@FRMSETVERTEX", "NSS", Scene3d, true, FlagZeroFails},  // 71
        {"G3@FRMMAKESPHERE", "SFSS", Scene3d, true, ZeroFails},  // 72
        {"G3@FRMMAKETEAPOT", "S", Scene3d, true, ZeroFails},  // 73
        {"G3@FRMMAKEBOX", "SFFF", Scene3d, true, ZeroFails},  // 74
        {"G3@FRMMAKECYLINDER", "SFFFSS", Scene3d, true, ZeroFails},  // 75
        {"G3@FRMMAKETORUS", "SFFSS", Scene3d, true, ZeroFails},  // 76
        {"G3@FRMMAKETEXT", "SMFF", Scene3d, true, ZeroFails},  // 77
        {"G3@FRMMAKEBOARD", "SSS", Scene3d, true, ZeroFails},  // 78
        {"G3@FRMFONT", "NSSSSM", Scene3d, true, FlagZeroFails},  // 79
        {"G3@FRMSETMCOLOR", "NSFFFF", Scene3d, true, ZeroFails},  // 80
        {"G3@FRMSETANI", "NSSSF", Scene3d, true, FlagZeroFails},  // 81
        {"G3@FRMSETANICHG", "NSSSF", Scene3d, true, FlagZeroFails},  // 82
        {"G3@FRMSETANIEND", "NS", Scene3d, true, FlagZeroFails},  // 83
        {"G3@FRMADDANITIME", "NSF", Scene3d, true, FlagZeroFails},  // 84
        {"G3@FRMGETANINUM", "SSM", Scene3d, true, MinusOneFails},  // 85
        {"G3@FRMGETANIACT", "SS", Scene3d, true, MinusOneFails},  // 86
        {"G3@FRMGETRAY", "SSFFFFFF", Scene3d, true, Fails32767},  // 87
        {"G3@FRMGETRAYDATA", "FSS", Scene3d, true, Fails32767},  // 88
        {"G3@FRMGETCHR", "SS", Scene3d, true, ZeroFails},  // 89
        {"G3@FRMGETDATAX", "SS", Scene3d, true, Never},  // 90
        {"G3@FRMGETDATAY", "SS", Scene3d, true, Never},  // 91
        {"G3@FRMGETDATAZ", "FS", Scene3d, true, Never},  // 92
        {"G3@FRMGETDATAMX", "FS", Scene3d, true, Never},  // 93
        {"G3@FRMGETDATAMY", "FS", Scene3d, true, Never},  // 94
        {"G3@FRMGETDATAMZ", "FS", Scene3d, true, Never},  // 95
        {"G3@FRMSETBILL", "NSS", Scene3d, true, FlagZeroFails},  // 96
        {"G3@FRMSETTOONLINE", "NSF", Scene3d, true, FlagZeroFails},  // 97
        {"G3@FRMSETTOONCOLOR", "NSFFF", Scene3d, true, FlagZeroFails},  // 98
        {"G3@FRMSETTOONMACH", "NSF", Scene3d, true, FlagZeroFails},  // 99
        {"G3@FRMSETTOONTYPE", "NSS", Scene3d, true, FlagZeroFails},  // 100
        {"G3@FRMSETBLENDALPHA", "NSF", Scene3d, true, FlagZeroFails},  // 101
        {"G3@FRMSETSHADOW", "NSS", Scene3d, true, FlagZeroFails},  // 102
        {"I@JOYGET", "SS", Input, false, Never},  // 103
        {"I@JOYAPOS", "SSS", Input, false, HundredFails},  // 104
        {"I@JOYDPOS", "SSS", Input, false, HundredFails},  // 105
        {"I@JOYBTN", "SSS", Input, false, HundredFails},  // 106
        {"I@KEYGET", "N", Input, false, FlagZeroFails},  // 107
        {"I@KEYBTN", "SS", Input, false, MinusOneFails},  // 108
        {"I@MSGET", "NS", Input, false, FlagZeroFails},  // 109
        {"I@MSBTN", "SS", Input, false, Fails32767},  // 110
        {"I@MSPOS", "SS", Input, false, Fails32767},  // 111
        {"I@KEYGET2", "N", Input, false, FlagZeroFails},  // 112
        {"I@KEYBTN2", "SS", Input, false, MinusOneFails},  // 113
        {"STR", "MSS", Values, false, ZeroFails},  // 114
        {"STRF", "MFS", Values, false, ZeroFails},  // 115
        {"RAND", "S", Values, false, Never},  // 116
        {"RANDF", "F", Values, false, Never},  // 117
        {"SYSTIME", "S", Values, false, Never},  // 118
        {"CHDIR", "NM", Files, false, FlagZeroFails},  // 119
        {"CHDRIVE", "NS", Files, false, FlagZeroFails},  // 120
        {"ABS", "SS", Values, false, Never},  // 121
        {"ABSF", "FF", Values, false, Never},  // 122
        {"ASIN", "FF", Values, false, Never},  // 123
        {"ACOS", "FF", Values, false, Never},  // 124
        {"ATAN", "FF", Values, false, Never},  // 125
        {"ATAN2", "FFF", Values, false, Never},  // 126
        {"COS", "FF", Values, false, Never},  // 127
        {"SIN", "FF", Values, false, Never},  // 128
        {"TAN", "FF", Values, false, Never},  // 129
        {"SGN", "SS", Values, false, Never},  // 130
        {"SGNF", "SF", Values, false, Never},  // 131
        {"POW", "FFF", Values, false, Never},  // 132
        {"EXP", "FF", Values, false, Never},  // 133
        {"LOG", "FF", Values, false, Never},  // 134
        {"LOG10", "FF", Values, false, Never},  // 135
        {"SQRT", "FF", Values, false, Never},  // 136
        {"GETDATE", "SSS", Values, false, Never},  // 137
        {"LENG", "SM", Values, false, Never},  // 138
        {"MID", "MMSS", Values, false, FlagZeroFails},  // 139
        {"MAX", "SSS", Values, false, Never},  // 140
        {"MAXF", "FFF", Values, false, Never},  // 141
        {"MIN", "SSS", Values, false, Never},  // 142
        {"MINF", "FFF", Values, false, Never},  // 143
        {"ATOI", "SM", Values, false, Never},  // 144
        {"ATOF", "FM", Values, false, Never},  // 145
        {"CHR", "MS", Values, false, ZeroFails},  // 146
        {"ASC", "SM", Values, false, MinusOneFails},  // 147
        {"REDIM", "SS", Values, false, ZeroFails},  // 148
        {"REDIMFREE", "NS", Values, false, Never},  // 149
        {"RANDSET", "NS", Values, false, Never},  // 150
        {"LSET", "MMS", Values, false, Never},  // 151
        {"SYSEXIT", "N", System, false, Never},  // 152
        {"SYSEXITKEY", "NS", System, false, Never},  // 153
        {"S@WAIT", "N", System, false, Never},  // 154
        {"S@MSG", "SMMSSS", System, false, Never},  // 155
        {"S@REGSET", "NMM", System, false, Never},  // 156
        {"S@TITLESET", "NM", System, false, Never},  // 157
        {"S@WINEXIT", "NSS", System, false, FlagZeroFails},  // 158
        {"S@WINVERGET", "SS", System, false, Never},  // 159
        {"S@USERNAMEGET", "M", System, false, Never},  // 160
        {"S@COMNAMEGET", "M", System, false, Never},  // 161
        {"S@WINDIRGET", "M", System, false, Never},  // 162
        {"S@WINSYSDIRGET", "M", System, false, Never},  // 163
        {"S@WINOPEN", "N", System, false, Never},  // 164
        {"S@WINCLOSE", "N", System, false, Never},  // 165
        {"S@WINCLOSECHK", "S", System, false, Never},  // 166
        {"S@WINZOOMCHK", "S", System, false, Never},  // 167
        {"S@WINACTCHK", "S", System, false, Never},  // 168
        {"S@PARAM", "M", System, false, Never},  // 169
        {"S@SYSACTCHK", "SM", System, false, MinusOneFails},  // 170
        {"S@SYSACTLOOK", "N", System, false, Never},  // 171
        {"S@BACKGROUND", "NS", System, false, FlagZeroFails},  // 172
        {"S@SYSPARM", "MM", System, false, Never},  // 173
        {"S@SLEEP", "NS", System, false, Never},  // 174
        {"S@OUTP", "NSS", System, false, Never},  // 175
        {"S@IMESETMODE", "NS", TextInput, false, MinusOneFails},  // 176
        {"S@IMEGETMODE", "S", TextInput, false, Never},  // 177
        {"S@IMEGETSTR", "MS", TextInput, false, Never},  // 178
        {"S@IMEGETSTATE", "SS", TextInput, false, Never},  // 179
        {"S@IMEGETRESULT", "M", TextInput, false, MinusOneFails},  // 180
        {"S@IMEGETLIST", "MS", TextInput, false, Never},  // 181
        {"S@IMESETSELECT", "NS", TextInput, false, Never},  // 182
        {"S@IMESETEDITMODE", "NS", TextInput, false, MinusOneFails},  // 183
        {"S@IMEGETEDITSTR", "MS", TextInput, false, Never},  // 184
        {"S@IMEGETEDITSTATE", "SS", TextInput, false, Never},  // 185
        {"S@IMEGETEDITRESULT", "M", TextInput, false, Never},  // 186
        {"S@IMEGETEDITCOLUMN", "S", TextInput, false, Never},  // 187
        {"S@KANJICHK", "SM", TextInput, false, Never},  // 188
        {"S@IMESETEDITLEN", "NS", TextInput, false, Never},  // 189
        {"M@LOAD", "SM", Music, false, ZeroFails},  // 190
        {"M@PLAY", "NS", Music, false, FlagZeroFails},  // 191
        {"M@PAUSE", "NS", Music, false, FlagZeroFails},  // 192
        {"M@STOP", "NS", Music, false, FlagZeroFails},  // 193
        {"M@RELEASE", "NS", Music, false, FlagZeroFails},  // 194
        {"M@TEMPO", "NSF", Music, false, FlagZeroFails},  // 195
        {"M@RTIME", "SS", Music, false, MinusOneFails},  // 196
        {"M@VOL", "NSS", Music, false, FlagZeroFails},  // 197
        {"M@PAN", "NSS", Music, false, FlagZeroFails},  // 198
        {"M@LTIME", "SS", Music, false, MinusOneFails},  // 199
        {"W@LOAD", "SM", Wave, false, ZeroFails},  // 200
        {"W@PLAY", "NSS", Wave, false, FlagZeroFails},  // 201
        {"W@RELEASE", "NS", Wave, false, FlagZeroFails},  // 202
        {"W@STOP", "NS", Wave, false, FlagZeroFails},  // 203
        {"W@PAUSE", "NS", Wave, false, FlagZeroFails},  // 204
        {"W@TEMPO", "NSF", Wave, false, FlagZeroFails},  // 205
        {"W@VOL", "NSS", Wave, false, FlagZeroFails},  // 206
        {"W@PAN", "NSS", Wave, false, FlagZeroFails},  // 207
        {"F@OPEN", "SMSS", Files, false, Never},  // 208
        {"F@CLOSE", "NS", Files, false, Never},  // 209
        {"F@READ", "SS", Files, false, Never},  // 210
        {"F@WRITE", "NSS", Files, false, Never},  // 211
        {"F@RENAME", "SMM", Files, false, Never},  // 212
        {"F@DELETE", "SM", Files, false, Never},  // 213
        {"F@LENG", "SS", Files, false, Never},  // 214
        {"F@WRITES", "NSM", Files, false, Never},  // 215
        {"F@READS", "MSS", Files, false, Never},  // 216
        {"F@FILECOPY", "SMMS", Files, false, Never},  // 217
        {"F@DIRMAKE", "SM", Files, false, Never},  // 218
        {"F@DIRREL", "SM", Files, false, Never},  // 219
        {"F@SEEK", "SSSS", Files, false, Never},  // 220
        {"F@FINDFIRST", "SM", Files, false, Never},  // 221
        {"F@FINDNEXT", "MS", Files, false, MinusOneFails},  // 222
        {"MM@CDOPEN", "N", CdAudio, false, Never},  // 223
        {"MM@CDCLOSE", "N", CdAudio, false, Never},  // 224
        {"MM@CDPLAY", "SSS", CdAudio, false, Never},  // 225
        {"MM@CDPLAY2", "SSSSS", CdAudio, false, Never},  // 226
        {"MM@CDSTOP", "S", CdAudio, false, Never},  // 227
        {"MM@CDGET", "SSS", CdAudio, false, Fails32767},  // 228
        {"MM@CDPAUSE", "NS", CdAudio, false, Never},  // 229
        {"P@SRVMAKE", "SSMS", Net, false, Fails32767},  // 230
        {"P@SRVGETUSER", "SS", Net, false, Fails32767},  // 231
        {"P@USERMAKE", "SMSMS", Net, false, Fails32767},  // 232
        {"P@USERGETSTATE", "SS", Net, false, Fails32767},  // 233
        {"P@PUSHINT", "SSS", Net, false, Fails32767},  // 234
        {"P@POPINT", "SS", Net, false, Fails32767},  // 235
        {"P@PUSHSTR", "SSM", Net, false, Fails32767},  // 236
        {"P@POPSTR", "MS", Net, false, Fails32767},  // 237
        {"P@RECVINT", "SS", Net, false, Fails32767},  // 238
        {"P@RECVSTR", "SS", Net, false, Fails32767},  // 239
        {"P@SEND", "SS", Net, false, Fails32767},  // 240
        {"P@RECV", "SS", Net, false, Fails32767},  // 241
        {"P@CLOSE", "NS", Net, false, Fails32767},  // 242
        {"P@SRVGETUSERIP", "SS", Net, false, Fails32767},  // 243
        {"P@INETOPEN", "SM", Download, false, MinusOneFails},  // 244
        {"P@INETRECV", "MSS", Download, false, MinusOneFails},  // 245
        {"P@INETCLOSE", "SS", Download, false, MinusOneFails},  // 246
    }};
}
}  // namespace detail

// inline gives all source files that include the header one shared object, and constexpr lets
// findCommand and failureValueOf read it while compiling.
inline constexpr std::array<CommandEntry, commandCount> commandTable = detail::makeCommandTable();

// The runtime form of an entry, built once at start-up so that dispatch reads
// counts and flags without parsing signatures.
struct CommandRow {
    uint32_t handlerNumber;
    // One more than the arguments a program passes: 5 for G@PRINT, 1 for G@FLIP. It is also the
    // bound for reading typeCodes, whose used places are 0 to argumentCount - 1.
    int16_t argumentCount;  // signature length, result letter included
    uint8_t needsSetup;
    ResultKind resultKind;
    // Place 0 is the result and place i the i-th argument, so "NSSSM" of G@PRINT becomes 0, 1, 1,
    // 1, 2. There is no end mark, and 0 is itself the code for N, so the length has to come from
    // argumentCount.
    TypeCode typeCodes[maxSignatureLength];  // result first
    // Lets formatCommandError take the name without searching for its terminating zero, so it must
    // match the length of `name`.
    uint32_t nameLength;
    // May be null: formatCommandError then inserts an empty name.
    const char* name;
};

// The parameter is a reference to exactly commandCount rows, so an array of another size does not
// compile and no length has to be passed. The caller provides the storage.
void buildCommandRows(CommandRow (&rows)[commandCount]);

// Command number for a name (exact, upper case as in the table); -1 if none.
constexpr int findCommand(std::string_view name)
{
    // A plain scan from row 0, where the index found is the number: "G@FLIP" gives 9. The
    // comparison covers the full length, so "G@CHRCOPY" finds row 14 and is not confused with
    // "G@CHRCOPYF" in row 15, and an empty name matches no row. If a name stood in the table
    // twice, the lower number would win and the later row could not be reached by name.
    for (int i = 0; i < commandCount; ++i)
        if (name == commandTable[i].name)
            return i;
    // Must be tested before it is used as an index, since -1 turned into an unsigned index points
    // far outside the table. commandNumber does this for names given while compiling.
    return -1;
}

namespace detail {
// Never defined and not constexpr: reaching it while compiling stops the
// build, and the compiler's message names it.
void commandNameIsNotInTheCommandTable();
}  // namespace detail

// The number of the command called `name`, while compiling.
consteval int commandNumber(std::string_view name)
{
    int number = findCommand(name);
    // The call is evaluated for a failed lookup alone. With a good name the branch is not taken,
    // which is why a function that is not constexpr may stand here.
    if (number < 0)
        detail::commandNameIsNotInTheCommandTable();
    // The number is now known to lie between 0 and 246, for example 201 for "W@PLAY", so
    // failureValueOf can index the table without a test of its own.
    return number;
}

// The value of `kind` that ends the program; kind Never has none (0 is returned).
constexpr uint32_t failureValue(ResultKind kind)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind added to ResultKind but not here.
    switch (kind) {
    case ResultKind::Never:
    case ResultKind::ZeroFails:
    case ResultKind::FlagZeroFails: return 0;
    case ResultKind::HundredFails: return 100;
    case ResultKind::MinusOneFails: return 0xFFFFFFFFu;
    case ResultKind::Fails32767: return 32767;
    }
    // Reached when `kind` holds a number outside the six enumerators, such as 6 cast to
    // ResultKind. resultEndsProgram then treats it like ZeroFails.
    return 0;
}

// The result that ends the program for the command called `name`, while
// compiling: handlers return it by their command's name, not by number.
consteval uint32_t failureValueOf(std::string_view name)
{
    // Goes from name to row to kind to value: "I@JOYBTN" is row 106 with kind HundredFails, so the
    // answer is 100. For a command of kind Never, such as LENG, the 0 returned here is an ordinary
    // result and does not end the program.
    return failureValue(commandTable[commandNumber(name)].resultKind);
}

// True when `value` is the failure value of `kind`.
constexpr bool resultEndsProgram(ResultKind kind, uint32_t value)
{
    // The first test is needed because Never shares the value 0 with the zero-fails kinds: a 0
    // from LENG would otherwise end the program. With HundredFails, 100 gives true and 0 gives
    // false; with Never every value gives false.
    return kind != ResultKind::Never && value == failureValue(kind);
}

}  // namespace vm
