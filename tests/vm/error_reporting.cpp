// The error table's texts, the four ways of formatting them, their buffer
// limits, and the boxes the reporters show.
#include "vm/error_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/text_codec.h"
#include "support/test_support.h"

namespace {

using platform::sjisToUtf8;
using platform::utf8ToSjis;

using vm::ErrorCode;

// Pairs each error code with the UTF-8 text a user should see, and drives the checks of the
// message table, the formatters and the reporters. The table's messages are Shift-JIS and most
// hold one ASCII comma where a name goes in. The formatters replace that comma, cut the text to a
// limit without splitting a character, and the reporters show the result in a message box.
// Comparisons mostly convert to UTF-8 first, while the length checks work on the Shift-JIS bytes.
struct TableText {
    ErrorCode code;
    const char* utf8;
};
// The texts as users have always seen them.
const TableText tableTexts[] = {
    {ErrorCode::OutOfMemory, "KVA0600\n\nメモリの確保に失敗しました"},
    {ErrorCode::InternalError, "KVA0601\n\n内部ｴﾗｰが発生しました開発元に連絡して下さい"},
    {ErrorCode::AlreadyRunning, "KV0610\n\n,は既に起動しています"},
    {ErrorCode::BeforeSetup, "KV0615\n\n,がG@SETUPの動作前に実行されました"},
    {ErrorCode::NotSetUpFor3d, "KV0616\n\n,はG@SETUPを3Dモードで初期化していません"},
    {ErrorCode::NotEnoughMemory, "KV0620\n\n,の動作に必要なメモリが足りません"},
    {ErrorCode::Failed, "KV0630\n\n,の動作が失敗しました"},
    {ErrorCode::DisplayModeUnsupported, "KV0640\n\n,で要求された画面モードをサポートしていません"},
    {ErrorCode::NotEnoughVideoMemory, "KV0650\n\n,の動作に必要なビデオメモリが足りません"},
    {ErrorCode::BadParameter, "KV0660\n\n,に指定したひとつ以上のパラメータが正しくありません"},
    {ErrorCode::SurfaceAccessDenied, "KV0670\n\n,でサーフェス・メモリの不足のため、サーフェスへのアクセスが拒否されました"},
    {ErrorCode::FileNotFound, "KV0680\n\n,で指定されたファイルが見つかりませんでした"},
    {ErrorCode::BadCopyRectangle, "KV0690\n\n,で指定したコピーの矩形が誤っています"},
    {ErrorCode::BadMirror, "KV0700\n\n,で指定したミラー指定は処理できません"},
    {ErrorCode::BadFileFormat, "KV0710\n\n,で指定されたファイルは不正なファイルフォーマットです"},
    {ErrorCode::FileReadFailed, "KV0720\n\n,で指定されたファイルの読み込みに失敗しました"},
    {ErrorCode::FolderNotFound, "KV0730\n\n,で指定したディレクトリがありません"},
    {ErrorCode::DriveNotFound, "KV0740\n\n,で指定したドライブがありません"},
    {ErrorCode::BadFileContent, "KV0750\n\n,で指定されたファイルの内容が不正です"},
    {ErrorCode::LibraryNotFound, "KV0760\n\n,（EXFUNCで指定したDLLファイル）\nが見つかりません"},
    {ErrorCode::LibraryFunctionNotFound, "KV0761\n\n,（EXFUNCで指定したDLL内の関数）\nが見つかりません"},
    {ErrorCode::ProgramOpenFailed, "KV0100\n\nユーザプログラムファイルのオープンに失敗しました"},
    {ErrorCode::ProgramEmpty, "KV0101\n\nユーザプログラムファイルは空です"},
    {ErrorCode::ProgramReadFailed, "KV0102\n\nユーザプログラムファイルの読み込みに失敗しました"},
};

// Relies on the numbering: the loader codes 100 to 102 and the codes 600 and 601 carry no name,
// and the table's codes from 610 up do.
bool namesSomething(ErrorCode code) { return code >= ErrorCode::AlreadyRunning; }

// The command row the dispatcher would pass for a command name.
const vm::CommandRow& rowOf(const char* name)
{
    // Static, because the function returns a reference into this array. The rows are built on the
    // first call and shared by later ones.
    static vm::CommandRow rows[vm::commandCount];
    static bool built = false;
    if (!built) {
        vm::buildCommandRows(rows);
        built = true;
    }
    int number = vm::findCommand(name);
    // An unknown name gives -1. This records the failure, and the clamp in the return then picks
    // row 0 instead of reading before the array. An ASSERT could not stand here, since it needs a
    // function that returns void.
    EXPECT_GE(number, 0) << name;
    return rows[std::max(number, 0)];
}

// Builds a row whose name and stored length can disagree. The row keeps a pointer into the
// caller's string, so that string must outlive the row and a temporary held no longer than the
// call would leave it dangling.
vm::CommandRow rowNamed(const std::string& name, uint32_t nameLength)
{
    // A copy, so the shared rows behind rowOf keep their real names.
    vm::CommandRow row = rowOf("STR");
    row.name = name.c_str();
    row.nameLength = nameLength;
    return row;
}

TEST(ErrorTable, EveryCodeHoldsItsMessageByteForByte)
{
    for (const TableText& t : tableTexts) {
        SCOPED_TRACE(int(t.code));
        const char* message = vm::findErrorMessage(t.code);
        ASSERT_NE(message, nullptr);
        // Each name stands for the number its message shows.
        char codeLine[16];
        // Four digits with leading zeros, so code 100 is looked for as 0100 followed by the blank
        // line. A letter before the digits, as in KVA0600, does not disturb the search.
        std::snprintf(codeLine, sizeof codeLine, "%04d\n\n", int(t.code));
        EXPECT_NE(std::string(t.utf8).find(codeLine), std::string::npos) << "a name bound to another number";
        EXPECT_EQ(sjisToUtf8(message), t.utf8);
        bool lossless = false;
        // The reverse conversion must give the stored bytes back, which catches two byte sequences
        // that would read as the same text.
        EXPECT_EQ(utf8ToSjis(t.utf8, &lossless), message);
        EXPECT_TRUE(lossless);
        // The name's place: one ASCII comma right after the code line.
        std::string text = message;
        // Counting bytes is enough here: the second byte of a Shift-JIS character is never as low
        // as an ASCII comma, and the Japanese comma in the texts is a different character.
        EXPECT_EQ(std::count(text.begin(), text.end(), ','), namesSomething(t.code) ? 1 : 0);
        if (namesSomething(t.code)) {
            EXPECT_EQ(text.find(','), text.find("\n\n") + 2);
        }
    }
    EXPECT_EQ(sjisToUtf8(vm::errorCaption), "Vindara４ ver 01.05 ERROR");
    EXPECT_EQ(std::string(vm::errorCaption).size(), 25u) << "the full-width digit is two bytes";

    // Codes that are not in the player's table, among them the compiler's.
    for (int code : {0, 1, 99, 103, 406, 599, 602, 605, 611, 762, 1000, -1, -600})
        EXPECT_EQ(vm::findErrorMessage(ErrorCode(code)), nullptr) << code;
}

TEST(ErrorTable, FormatsAsEachReporterShowsIt)
{
    const std::string sjisName = "\x8A\xD6\x90\x94";  // 関数
    const std::string longName = "G@SETUPXYZ";
    // The pairs of similar cases mark the borders. A null file name drops both the line number and
    // the file label, while an empty one keeps them, even with line -3. A message without a comma
    // ignores the name it is given. A code missing from the table gives only KV and four digits,
    // as in KV0005, whichever formatter is used.
    const struct {
        const char* what;
        std::string text;
        const char* utf8;
    } cases[] = {
        {"plain", vm::formatPlainError(ErrorCode::OutOfMemory), "KVA0600\n\nメモリの確保に失敗しました"},
        {"command STR", vm::formatCommandError(ErrorCode::NotEnoughMemory, rowOf("STR")),
         "KV0620\n\nSTRの動作に必要なメモリが足りません"},
        {"command with a prefix", vm::formatCommandError(ErrorCode::BadParameter, rowOf("G3@FRMLOAD")),
         "KV0660\n\nG3@FRMLOADに指定したひとつ以上のパラメータが正しくありません"},
        {"command name by its stored length",
         vm::formatCommandError(ErrorCode::BeforeSetup, rowNamed(longName, 7)),
         "KV0615\n\nG@SETUPがG@SETUPの動作前に実行されました"},
        {"command given a code without a name's place",
         vm::formatCommandError(ErrorCode::InternalError, rowOf("STR")),
         "KVA0601\n\n内部ｴﾗｰが発生しました開発元に連絡して下さい"},
        {"named DLL", vm::formatNamedError(ErrorCode::LibraryNotFound, "foo.dll"),
         "KV0760\n\nfoo.dll（EXFUNCで指定したDLLファイル）\nが見つかりません"},
        {"named Shift-JIS function", vm::formatNamedError(ErrorCode::LibraryFunctionNotFound, sjisName),
         "KV0761\n\n関数（EXFUNCで指定したDLL内の関数）\nが見つかりません"},
        {"named stops at a zero byte",
         vm::formatNamedError(ErrorCode::LibraryNotFound, std::string_view("a.dll\0junk", 10)),
         "KV0760\n\na.dll（EXFUNCで指定したDLLファイル）\nが見つかりません"},
        {"named, empty name", vm::formatNamedError(ErrorCode::LibraryNotFound, ""),
         "KV0760\n\n（EXFUNCで指定したDLLファイル）\nが見つかりません"},
        {"loader without a file", vm::formatLoaderError(ErrorCode::ProgramEmpty, nullptr, 7),
         "KV0101\n\nユーザプログラムファイルは空です\n\n行番号  "},
        {"loader with a file", vm::formatLoaderError(ErrorCode::ProgramReadFailed, "game.exe", 12),
         "KV0102\n\nユーザプログラムファイルの読み込みに失敗しました\n\n行番号  12\n\nﾌｧｲﾙ名  game.exe"},
        {"loader, empty file name and negative line",
         vm::formatLoaderError(ErrorCode::ProgramOpenFailed, "", -3),
         "KV0100\n\nユーザプログラムファイルのオープンに失敗しました\n\n行番号  -3\n\nﾌｧｲﾙ名  "},
        {"code missing from the table", vm::formatPlainError(ErrorCode(999)), "KV0999"},
        {"missing code, command reporter", vm::formatCommandError(ErrorCode(5), rowOf("STR")), "KV0005"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sjisToUtf8(c.text), c.utf8) << c.what;
}

// Ends on a character boundary: no lead byte left without its second byte.
bool endsOnCharacterBoundary(const std::string& text)
{
    // The walk has to start at the beginning, because a byte in the lead range can also be the
    // second byte of a character. A lone lead byte at the end steps past the size: for the single
    // byte 0x82, i becomes 2 while the size is 1, so the result is false.
    size_t i = 0;
    while (i < text.size())
        i += platform::isSjisLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    return i == text.size();
}

TEST(ErrorTable, LongNamesAreCutToTheBufferNeverInsideACharacter)
{
    // Split at the comma, so that head, name and rest joined give the uncut text the formatter
    // should start from.
    const std::string message760 = vm::findErrorMessage(ErrorCode::LibraryNotFound);
    const std::string head760 = message760.substr(0, message760.find(','));
    const std::string rest760 = message760.substr(message760.find(',') + 1);
    const std::string a = "\x82\xA0";  // あ
    // Repeats a whole string, which the fill constructor of std::string cannot do for a two-byte
    // character.
    auto repeat = [](const std::string& unit, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += unit;
        return s;
    };
    // A name that makes the named text exactly `length` bytes long.
    auto asciiNameFor = [&](size_t length) { return std::string(length - head760.size() - rest760.size(), 'n'); };

    // The head is 8 bytes, so double-byte characters start at even positions and 251 of them end
    // at 510. The next would end at 512, past the limit of 511. The single x in the second name
    // shifts everything by one byte, and the same 251 characters then fill 511 exactly.
    const std::string kanjiName = repeat(a, 300);
    const std::string oddKanjiName = "x" + kanjiName;
    // The first name gives a text that fits to the byte. The second gives 512 bytes, and since the
    // text closes with a two-byte character, keeping only whole characters leaves 510.
    const std::string exact = asciiNameFor(511), overByOne = asciiNameFor(512);
    const std::string longCommand(2000, 'C');
    // The command text has a limit of 1023 bytes. After an 8-byte head, two-byte characters can
    // end at 1022 but not at 1023, while the single-byte name above reaches 1023.
    const std::string kanjiCommand = repeat(a, 600);
    const std::string longFile = "dir\\" + repeat(a, 700);

    const struct {
        const char* what;
        std::string text;  // as formatted
        std::string full;  // what it would be without a buffer
        size_t size;       // expected length after cutting
    } cases[] = {
        {"named, fits exactly", vm::formatNamedError(ErrorCode::LibraryNotFound, exact),
         head760 + exact + rest760, 511},
        // One byte over puts the limit between the two bytes of the full-width
        // parenthesis after the name, so the whole parenthesis goes.
        {"named, one byte over", vm::formatNamedError(ErrorCode::LibraryNotFound, overByOne),
         head760 + overByOne + rest760, 510},
        {"named, double-byte name ends the cut", vm::formatNamedError(ErrorCode::LibraryNotFound, kanjiName),
         head760 + kanjiName + rest760, 510},
        {"named, shifted by one byte", vm::formatNamedError(ErrorCode::LibraryNotFound, oddKanjiName),
         head760 + oddKanjiName + rest760, 511},
        {"command, long name", vm::formatCommandError(ErrorCode::NotEnoughMemory, rowNamed(longCommand, 2000)),
         "", 1023},
        {"command, double-byte name",
         vm::formatCommandError(ErrorCode::NotEnoughMemory, rowNamed(kanjiCommand, 1200)), "", 1022},
        {"loader, long file name", vm::formatLoaderError(ErrorCode::ProgramReadFailed, longFile.c_str(), 1), "",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A size of 0 means that no exact length is given. The loader case uses it, and its length
        // is checked as a range after the loop.
        if (c.size != 0) {
            EXPECT_EQ(c.text.size(), c.size);
        }
        // An empty full text skips this check. Otherwise the cut text must be an unchanged start
        // of the uncut one, so cutting may remove bytes from the end but not alter those before
        // it.
        if (!c.full.empty()) {
            EXPECT_EQ(c.text, c.full.substr(0, c.text.size()));
        }
        EXPECT_TRUE(endsOnCharacterBoundary(c.text));
        // These three bytes are the UTF-8 form of the replacement character U+FFFD, the usual sign
        // of a byte sequence that could not be decoded.
        EXPECT_EQ(sjisToUtf8(c.text).find("\xEF\xBF\xBD"), std::string::npos) << "a character was split";
    }
    // The loader's text keeps its labels and as much of the file name as fits.
    std::string loader = vm::formatLoaderError(ErrorCode::ProgramReadFailed, longFile.c_str(), 1);
    // Either length is right: 1023 when a character ends on the limit, 1022 when the next one
    // would cross it.
    EXPECT_GE(loader.size(), 1022u);
    EXPECT_LE(loader.size(), 1023u);
    EXPECT_NE(sjisToUtf8(loader).find("ﾌｧｲﾙ名  dir\\あああ"), std::string::npos);
}

// Splits the log into its lines without their newlines. A newline at the very end adds no empty
// last line, so the number of lines is the number of boxes logged.
std::vector<std::string> readLines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::istringstream in(testsupport::readFile(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ErrorTable, ReportersShowOneStopBoxUnderTheErrorCaption)
{
    testsupport::TempDir dir;
    vm::MessageBoxRules config;
    config.headless = true;
    config.messageBoxLog = (dir / "boxes.jsonl").string();
    // The expected log lines show answer 1, so a prepared answer that the box does not offer must
    // not come through.
    config.answers = {2};  // not a button of an OK box
    vm::MessageBoxes boxes(config, nullptr);

    // The calls follow the order of the expected texts below, since box and text are matched by
    // position. The last reporter is given UTF-8 text, while the tables behind the others hold
    // Shift-JIS, and all must be logged as UTF-8.
    vm::reportPlainError(boxes, ErrorCode::InternalError);
    vm::reportCommandError(boxes, ErrorCode::BadParameter, rowOf("CHR"));
    vm::reportNamedError(boxes, ErrorCode::LibraryNotFound, "foo.dll");
    vm::reportLoaderError(boxes, ErrorCode::ProgramEmpty, nullptr, 0);
    vm::reportPlayerMessage(boxes, "画像 C:\\a.png を読めません");

    // Raw strings keep the JSON escapes as they stand in the log: a newline is a backslash and an
    // n, and the single backslash of the path is doubled.
    const std::string head = R"({"caption":"Vindara４ ver 01.05 ERROR","text":)";
    const std::string tail = R"(,"buttons":0,"icon":3,"answer":1})";
    const std::string texts[] = {
        R"("KVA0601\n\n内部ｴﾗｰが発生しました開発元に連絡して下さい")",
        R"("KV0660\n\nCHRに指定したひとつ以上のパラメータが正しくありません")",
        R"("KV0760\n\nfoo.dll（EXFUNCで指定したDLLファイル）\nが見つかりません")",
        R"("KV0101\n\nユーザプログラムファイルは空です\n\n行番号  ")",
        R"("画像 C:\\a.png を読めません")",
    };
    std::vector<std::string> lines = readLines(config.messageBoxLog);
    // Fatal, because the loop below indexes the expected texts by line number. It also proves that
    // each report shows exactly one box.
    ASSERT_EQ(lines.size(), std::size(texts));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], head + texts[i] + tail);
}

}  // namespace
