/*
 * Holds the built-in commands as compact text rows and turns them into the decoded rows that
 * dispatch reads. A command's number is nothing but its position in the table, and the same index
 * serves the decoded rows, the handler table and the result of a name search. Both functions only
 * read the constant table and keep no state, so neither depends on the other. Decoded rows are
 * usable only after buildCommandRows has filled them, which runPlayer does before it creates the
 * virtual machine.
 */
#include "runtime/command_table.h"

#include <cstring>

namespace runtime {

// Rows count by position and the trailing numbers are only comments, so inserting, removing or
// moving a row renumbers others. Too many rows do not compile, but too few do: the rest would be
// zeroed entries whose null names and signatures buildCommandRows would hand to strlen. A
// signature starts with the result, so STRF, "MFS", returns a string and takes a float and an
// integer. The setup flag is set for rows 28 to 102 and clear from 103 on; below 28 only 0, 1, 4,
// 6, 7 and 8 have it clear.
const CommandEntry commandTable[commandCount] = {
    {"XYZ@NOP", "N", false, 0},  // 0
    {"G@SETUP", "SSSSSS", false, 1},  // 1
    {"G@DISPMODEGET", "SSS", true, 0},  // 2
    {"G@DISPMODECOUNT", "S", true, 0},  // 3
    {"G@WINDOWSET", "NS", false, 2},  // 4
    {"G@PRINT", "NSSSM", true, 2},  // 5
    {"G@FONT", "NSSSSM", false, 2},  // 6
    {"G@COLOR", "NSSS", false, 1},  // 7
    {"G@COLORA", "NSSSS", false, 1},  // 8
    {"G@FLIP", "N", true, 2},  // 9
    {"G@CHRCLEAR", "NSSSSS", true, 2},  // 10
    {"G@CHRCLEARRECT", "NSSSSS", true, 2},  // 11
    {"G@CHRLOAD", "SMM", true, 1},  // 12
    {"G@RELEASE", "NS", true, 2},  // 13
    {"G@CHRCOPY", "NSSSFF", true, 2},  // 14
    {"G@CHRCOPYF", "NSSSFF", true, 2},  // 15
    {"G@CHRCOPYC", "NSSSSSFF", true, 2},  // 16
    {"G@CHRCOPY2", "NSSFSFF", true, 2},  // 17
    {"G@CHRCOPYF2", "NSSFSFF", true, 2},  // 18
    {"G@CHRCOPYC2", "NSSSSFSFF", true, 2},  // 19
    {"G@CHRRECT", "NSSSSS", true, 2},  // 20
    {"G@CHRSAVE", "NSMMS", true, 2},  // 21
    {"G@CHRMAKE", "SSSS", true, 1},  // 22
    {"G@CHRLOADCKEY", "NSSS", true, 0},  // 23
    {"G@CHRCOLORA", "NSSSSS", true, 0},  // 24
    {"G@CHRSETBLEND", "NSSS", true, 2},  // 25
    {"G@CHREFBLUR", "NSF", true, 2},  // 26
    {"G@CHREFMONO", "NSFFFF", true, 2},  // 27
    {"G3@ADD", "NSS", true, 2},  // 28
    {"G3@DELETE", "NSS", true, 2},  // 29
    {"G3@RELEASE", "NS", true, 2},  // 30
    {"G3@RENDER", "NSS", true, 2},  // 31
    {"G3@DEVSETVIEWPORT", "NSSSSFF", true, 2},  // 32
    {"G3@CAMERASETEYE", "NFFF", true, 0},  // 33
    {"G3@CAMERASETLOOK", "NFFF", true, 0},  // 34
    {"G3@CAMERASETUP", "NFFF", true, 0},  // 35
    {"G3@CAMERASETFOV", "NF", true, 0},  // 36
    {"G3@CAMERASETPRO", "NFF", true, 0},  // 37
    {"G3@CAMERASETDOF", "NFFFF", true, 0},  // 38
    {"G3@LIGHTMAKE", "SSFFFF", true, 1},  // 39
    {"G3@LIGHTSETENABLE", "NSS", true, 2},  // 40
    {"G3@LIGHTSETCOLOR", "NSFFFF", true, 2},  // 41
    {"G3@LIGHTSETDIR", "NSFFF", true, 2},  // 42
    {"G3@LIGHTSETPOS", "NSFFF", true, 2},  // 43
    {"G3@LIGHTSETRANGE", "NSF", true, 2},  // 44
    {"G3@LIGHTSETUMBRA", "NSFF", true, 2},  // 45
    {"G3@LIGHTSETAT", "NSFFF", true, 2},  // 46
    {"G3@FRMSETFOGMODE", "NSS", true, 2},  // 47
    {"G3@FRMSETFOGCOLOR", "NSFFFF", true, 2},  // 48
    {"G3@FRMSETFOGSTART", "NSF", true, 2},  // 49
    {"G3@FRMSETFOGEND", "NSF", true, 2},  // 50
    {"G3@FRMSETFOGDENSITY", "NSF", true, 2},  // 51
    {"G3@FRMLOAD", "SM", true, 1},  // 52
    {"G3@FRMMAKE", "S", true, 1},  // 53
    {"G3@FRMSETPOS", "NSFFF", true, 2},  // 54
    {"G3@FRMSETPOSREL", "NSFFF", true, 2},  // 55
    {"G3@FRMSETPOSAUTO", "NSFFF", true, 2},  // 56
    {"G3@FRMSETROT", "NSFFF", true, 2},  // 57
    {"G3@FRMSETROTREL", "NSFFF", true, 2},  // 58
    {"G3@FRMSETROTAUTO", "NSFFF", true, 2},  // 59
    {"G3@FRMSETSCALE", "NSFFF", true, 2},  // 60
    {"G3@FRMSETENABLE", "NSS", true, 2},  // 61
    {"G3@FRMSETCULL", "NSS", true, 2},  // 62
    {"G3@FRMSETSHADE", "NSS", true, 2},  // 63
    {"G3@FRMSETFILTER", "NSS", true, 2},  // 64
    {"G3@FRMSETLIGHTD", "NSS", true, 2},  // 65
    {"G3@FRMSETLIGHTS", "NSS", true, 2},  // 66
    {"G3@FRMSETTEXENABLE", "NSSS", true, 2},  // 67
    {"G3@FRMSETBLEND", "NSSS", true, 2},  // 68
    {"G3@FRMSETAMBIENT", "NSFFF", true, 2},  // 69
    {"G3@FRMSETFSAA", "NSS", true, 2},  // 70
    {"G3@FRMSETVERTEX", "NSS", true, 2},  // 71
    {"G3@FRMMAKESPHERE", "SFSS", true, 1},  // 72
    {"G3@FRMMAKETEAPOT", "S", true, 1},  // 73
    {"G3@FRMMAKEBOX", "SFFF", true, 1},  // 74
    {"G3@FRMMAKECYLINDER", "SFFFSS", true, 1},  // 75
    {"G3@FRMMAKETORUS", "SFFSS", true, 1},  // 76
    {"G3@FRMMAKETEXT", "SMFF", true, 1},  // 77
    {"G3@FRMMAKEBOARD", "SSS", true, 1},  // 78
    {"G3@FRMFONT", "NSSSSM", true, 2},  // 79
    {"G3@FRMSETMCOLOR", "NSFFFF", true, 1},  // 80
    {"G3@FRMSETANI", "NSSSF", true, 2},  // 81
    {"G3@FRMSETANICHG", "NSSSF", true, 2},  // 82
    {"G3@FRMSETANIEND", "NS", true, 2},  // 83
    {"G3@FRMADDANITIME", "NSF", true, 2},  // 84
    {"G3@FRMGETANINUM", "SSM", true, 4},  // 85
    {"G3@FRMGETANIACT", "SS", true, 4},  // 86
    {"G3@FRMGETRAY", "SSFFFFFF", true, 5},  // 87
    {"G3@FRMGETRAYDATA", "FSS", true, 5},  // 88
    {"G3@FRMGETCHR", "SS", true, 1},  // 89
    {"G3@FRMGETDATAX", "SS", true, 0},  // 90
    {"G3@FRMGETDATAY", "SS", true, 0},  // 91
    {"G3@FRMGETDATAZ", "FS", true, 0},  // 92
    {"G3@FRMGETDATAMX", "FS", true, 0},  // 93
    {"G3@FRMGETDATAMY", "FS", true, 0},  // 94
    {"G3@FRMGETDATAMZ", "FS", true, 0},  // 95
    {"G3@FRMSETBILL", "NSS", true, 2},  // 96
    {"G3@FRMSETTOONLINE", "NSF", true, 2},  // 97
    {"G3@FRMSETTOONCOLOR", "NSFFF", true, 2},  // 98
    {"G3@FRMSETTOONMACH", "NSF", true, 2},  // 99
    {"G3@FRMSETTOONTYPE", "NSS", true, 2},  // 100
    {"G3@FRMSETBLENDALPHA", "NSF", true, 2},  // 101
    {"G3@FRMSETSHADOW", "NSS", true, 2},  // 102
    {"I@JOYGET", "SS", false, 0},  // 103
    {"I@JOYAPOS", "SSS", false, 3},  // 104
    {"I@JOYDPOS", "SSS", false, 3},  // 105
    {"I@JOYBTN", "SSS", false, 3},  // 106
    {"I@KEYGET", "N", false, 2},  // 107
    {"I@KEYBTN", "SS", false, 4},  // 108
    {"I@MSGET", "NS", false, 2},  // 109
    {"I@MSBTN", "SS", false, 5},  // 110
    {"I@MSPOS", "SS", false, 5},  // 111
    {"I@KEYGET2", "N", false, 2},  // 112
    {"I@KEYBTN2", "SS", false, 4},  // 113
    {"STR", "MSS", false, 1},  // 114
    {"STRF", "MFS", false, 1},  // 115
    {"RAND", "S", false, 0},  // 116
    {"RANDF", "F", false, 0},  // 117
    {"SYSTIME", "S", false, 0},  // 118
    {"CHDIR", "NM", false, 2},  // 119
    {"CHDRIVE", "NS", false, 2},  // 120
    {"ABS", "SS", false, 0},  // 121
    {"ABSF", "FF", false, 0},  // 122
    {"ASIN", "FF", false, 0},  // 123
    {"ACOS", "FF", false, 0},  // 124
    {"ATAN", "FF", false, 0},  // 125
    {"ATAN2", "FFF", false, 0},  // 126
    {"COS", "FF", false, 0},  // 127
    {"SIN", "FF", false, 0},  // 128
    {"TAN", "FF", false, 0},  // 129
    {"SGN", "SS", false, 0},  // 130
    {"SGNF", "SF", false, 0},  // 131
    {"POW", "FFF", false, 0},  // 132
    {"EXP", "FF", false, 0},  // 133
    {"LOG", "FF", false, 0},  // 134
    {"LOG10", "FF", false, 0},  // 135
    {"SQRT", "FF", false, 0},  // 136
    {"GETDATE", "SSS", false, 0},  // 137
    {"LENG", "SM", false, 0},  // 138
    {"MID", "MMSS", false, 2},  // 139
    {"MAX", "SSS", false, 0},  // 140
    {"MAXF", "FFF", false, 0},  // 141
    {"MIN", "SSS", false, 0},  // 142
    {"MINF", "FFF", false, 0},  // 143
    {"ATOI", "SM", false, 0},  // 144
    {"ATOF", "FM", false, 0},  // 145
    {"CHR", "MS", false, 1},  // 146
    {"ASC", "SM", false, 4},  // 147
    {"REDIM", "SS", false, 1},  // 148
    {"REDIMFREE", "NS", false, 0},  // 149
    {"RANDSET", "NS", false, 0},  // 150
    {"LSET", "MMS", false, 0},  // 151
    {"SYSEXIT", "N", false, 0},  // 152
    {"SYSEXITKEY", "NS", false, 0},  // 153
    {"S@WAIT", "N", false, 0},  // 154
    {"S@MSG", "SMMSSS", false, 0},  // 155
    {"S@REGSET", "NMM", false, 0},  // 156
    {"S@TITLESET", "NM", false, 0},  // 157
    {"S@WINEXIT", "NSS", false, 2},  // 158
    {"S@WINVERGET", "SS", false, 0},  // 159
    {"S@USERNAMEGET", "M", false, 0},  // 160
    {"S@COMNAMEGET", "M", false, 0},  // 161
    {"S@WINDIRGET", "M", false, 0},  // 162
    {"S@WINSYSDIRGET", "M", false, 0},  // 163
    {"S@WINOPEN", "N", false, 0},  // 164
    {"S@WINCLOSE", "N", false, 0},  // 165
    {"S@WINCLOSECHK", "S", false, 0},  // 166
    {"S@WINZOOMCHK", "S", false, 0},  // 167
    {"S@WINACTCHK", "S", false, 0},  // 168
    {"S@PARAM", "M", false, 0},  // 169
    {"S@SYSACTCHK", "SM", false, 4},  // 170
    {"S@SYSACTLOOK", "N", false, 0},  // 171
    {"S@BACKGROUND", "NS", false, 2},  // 172
    {"S@SYSPARM", "MM", false, 0},  // 173
    {"S@SLEEP", "NS", false, 0},  // 174
    {"S@OUTP", "NSS", false, 0},  // 175
    {"S@IMESETMODE", "NS", false, 4},  // 176
    {"S@IMEGETMODE", "S", false, 0},  // 177
    {"S@IMEGETSTR", "MS", false, 0},  // 178
    {"S@IMEGETSTATE", "SS", false, 0},  // 179
    {"S@IMEGETRESULT", "M", false, 4},  // 180
    {"S@IMEGETLIST", "MS", false, 0},  // 181
    {"S@IMESETSELECT", "NS", false, 0},  // 182
    {"S@IMESETEDITMODE", "NS", false, 4},  // 183
    {"S@IMEGETEDITSTR", "MS", false, 0},  // 184
    {"S@IMEGETEDITSTATE", "SS", false, 0},  // 185
    {"S@IMEGETEDITRESULT", "M", false, 0},  // 186
    {"S@IMEGETEDITCOLUMN", "S", false, 0},  // 187
    {"S@KANJICHK", "SM", false, 0},  // 188
    {"S@IMESETEDITLEN", "NS", false, 0},  // 189
    {"M@LOAD", "SM", false, 1},  // 190
    {"M@PLAY", "NS", false, 2},  // 191
    {"M@PAUSE", "NS", false, 2},  // 192
    {"M@STOP", "NS", false, 2},  // 193
    {"M@RELEASE", "NS", false, 2},  // 194
    {"M@TEMPO", "NSF", false, 2},  // 195
    {"M@RTIME", "SS", false, 4},  // 196
    {"M@VOL", "NSS", false, 2},  // 197
    {"M@PAN", "NSS", false, 2},  // 198
    {"M@LTIME", "SS", false, 4},  // 199
    {"W@LOAD", "SM", false, 1},  // 200
    {"W@PLAY", "NSS", false, 2},  // 201
    {"W@RELEASE", "NS", false, 2},  // 202
    {"W@STOP", "NS", false, 2},  // 203
    {"W@PAUSE", "NS", false, 2},  // 204
    {"W@TEMPO", "NSF", false, 2},  // 205
    {"W@VOL", "NSS", false, 2},  // 206
    {"W@PAN", "NSS", false, 2},  // 207
    {"F@OPEN", "SMSS", false, 0},  // 208
    {"F@CLOSE", "NS", false, 0},  // 209
    {"F@READ", "SS", false, 0},  // 210
    {"F@WRITE", "NSS", false, 0},  // 211
    {"F@RENAME", "SMM", false, 0},  // 212
    {"F@DELETE", "SM", false, 0},  // 213
    {"F@LENG", "SS", false, 0},  // 214
    {"F@WRITES", "NSM", false, 0},  // 215
    {"F@READS", "MSS", false, 0},  // 216
    {"F@FILECOPY", "SMMS", false, 0},  // 217
    {"F@DIRMAKE", "SM", false, 0},  // 218
    {"F@DIRREL", "SM", false, 0},  // 219
    {"F@SEEK", "SSSS", false, 0},  // 220
    {"F@FINDFIRST", "SM", false, 0},  // 221
    {"F@FINDNEXT", "MS", false, 4},  // 222
    {"MM@CDOPEN", "N", false, 0},  // 223
    {"MM@CDCLOSE", "N", false, 0},  // 224
    {"MM@CDPLAY", "SSS", false, 0},  // 225
    {"MM@CDPLAY2", "SSSSS", false, 0},  // 226
    {"MM@CDSTOP", "S", false, 0},  // 227
    {"MM@CDGET", "SSS", false, 5},  // 228
    {"MM@CDPAUSE", "NS", false, 0},  // 229
    {"P@SRVMAKE", "SSMS", false, 5},  // 230
    {"P@SRVGETUSER", "SS", false, 5},  // 231
    {"P@USERMAKE", "SMSMS", false, 5},  // 232
    {"P@USERGETSTATE", "SS", false, 5},  // 233
    {"P@PUSHINT", "SSS", false, 5},  // 234
    {"P@POPINT", "SS", false, 5},  // 235
    {"P@PUSHSTR", "SSM", false, 5},  // 236
    {"P@POPSTR", "MS", false, 5},  // 237
    {"P@RECVINT", "SS", false, 5},  // 238
    {"P@RECVSTR", "SS", false, 5},  // 239
    {"P@SEND", "SS", false, 5},  // 240
    {"P@RECV", "SS", false, 5},  // 241
    {"P@CLOSE", "NS", false, 5},  // 242
    {"P@SRVGETUSERIP", "SS", false, 5},  // 243
    {"P@INETOPEN", "SM", false, 4},  // 244
    {"P@INETRECV", "MSS", false, 4},  // 245
    {"P@INETCLOSE", "SS", false, 4},  // 246
};

// Decodes the whole table into the caller's array, taken by reference so that its length is
// checked when compiling. G@WINDOWSET, "NS" with kind 2, becomes row 4 with argumentCount 2,
// needsSetup 0, FlagZeroFails, and the type codes None, Int and ten more None. Calling it again
// writes the same rows anew.
void buildCommandRows(CommandRow (&rows)[commandCount])
{
    for (int i = 0; i < commandCount; ++i) {
        const CommandEntry& e = commandTable[i];
        CommandRow& row = rows[i];
        // Clearing first matters for short signatures: the code slots past the last letter then
        // hold 0, which is TypeCode::None, whatever the array held before.
        row = {};
        // Equal to the row's index, so it selects the same slot in commandHandlers() as in this
        // table.
        row.handlerNumber = uint32_t(i);
        // Counts the result letter too: ABS, "SS", has 2 for its single argument, and SYSEXIT,
        // "N", has 1 for none. Code that wants the arguments alone must take one away.
        row.argumentCount = int16_t(std::strlen(e.signature));
        row.needsSetup = e.needsSetup ? 1 : 0;
        // A plain cast without a range test. A number above 5 would match no case in
        // resultEndsProgram, which then returns false, so a mistyped kind lets failures pass
        // unnoticed. ASC has kind 4, for which 0xFFFFFFFF is the failure value; ABS has kind 0,
        // for which no value is.
        row.resultKind = ResultKind(e.resultKind);
        // The first bound stops at the signature's end, the second keeps k inside typeCodes. The
        // longest signature in the table, G@CHRCOPYC2's, has nine letters and fits the twelve
        // slots. argumentCount is not cut to that limit, so a signature of more than twelve
        // letters needs maxSignatureLength raised with it, or the count would exceed the stored
        // codes.
        for (int k = 0; k < row.argumentCount && k < maxSignatureLength; ++k) {
            // At k = 0 this is the result, at k = 1 the first argument. POW, "FFF", gives three
            // Float codes; MID, "MMSS", gives String, String, Int, Int.
            switch (e.signature[k]) {
            case 'S': row.typeCodes[k] = TypeCode::Int; break;
            case 'M': row.typeCodes[k] = TypeCode::String; break;
            case 'F': row.typeCodes[k] = TypeCode::Float; break;
            // Takes 'N', which the table uses only as a first letter, for commands without a
            // result. A letter outside the four, a lower-case 's' for instance, also ends here and
            // is stored as None without complaint.
            default: row.typeCodes[k] = TypeCode::None; break;
            }
        }
        row.nameLength = uint32_t(std::strlen(e.name));
        // Only the pointer is copied. It refers to a string literal in the table, which lives as
        // long as the program, so rows can be copied or dropped without freeing anything.
        row.name = e.name;
    }
}

// Walks the table from row 0, making 247 comparisons for a name that is not there, so it suits
// occasional look-ups; a known number indexes the tables directly. An empty name matches no row.
int findCommand(std::string_view name)
{
    // The comparison covers the full length of both names, so a name that begins another is kept
    // apart: "STR" gives 114 and "STRF" gives 115.
    for (int i = 0; i < commandCount; ++i)
        if (name == commandTable[i].name)
            return i;
    // 0 cannot serve here, because it is the number of XYZ@NOP; callers must test for a negative
    // result, not for zero.
    return -1;
}

}  // namespace runtime
