/*
 * Turns an error code into the Shift-JIS text the player reads and shows it in a stop-sign box. A
 * code is looked up in two constant tables; a command's or file's name then replaces the comma in
 * the stored message, or, for loader errors, line and file follow it. The finished text is cut to
 * a fixed size without splitting a double-byte character. The report functions pass the matching
 * format function's text to showErrorBox, apart from reportPlayerMessage, which converts
 * ready-made text and leaves its length alone.
 */
#include "vm/error_table.h"

#include <cstdio>

#include "platform/os/text_codec.h"

namespace vm {

namespace {
struct ErrorEntry {
    ErrorCode code;
    const char* message;  // Shift-JIS; a message that names something has one comma for the name
};
}  // namespace

// The texts below are Shift-JIS bytes written by tools/make_error_table.py
// from the UTF-8 texts in the comments; change them there and paste again.

// "Vindara４ ver 01.05 ERROR"
const char errorCaption[] = "Vindara\x82\x53 ver 01.05 ERROR";

// "\n\n行番号  "
constexpr char loaderLineLabel[] = "\n\n\x8D\x73\x94\xD4\x8D\x86  ";
// "\n\nﾌｧｲﾙ名  "
constexpr char loaderFileLabel[] = "\n\n\xCC\xA7\xB2\xD9\x96\xBC  ";

// Some literals are split, as in "\xF0" "3D", because a hex escape takes in every hex digit that
// follows it: without the gap, the 3 and D, or the E of EXFUNC and the D of DLL, would be read as
// part of the byte before. The G of G@SETUP is no hex digit and needs no gap.
const ErrorEntry runtimeErrors[] = {
    // "KVA0600\n\nメモリの確保に失敗しました"
    {ErrorCode::OutOfMemory, "KVA0600\n\n\x83\x81\x83\x82\x83\x8A\x82\xCC\x8A\x6D\x95\xDB\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD"},
    // "KVA0601\n\n内部ｴﾗｰが発生しました開発元に連絡して下さい"
    {ErrorCode::InternalError, "KVA0601\n\n\x93\xE0\x95\x94\xB4\xD7\xB0\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x8A\x4A\x94\xAD\x8C\xB3\x82\xC9\x98\x41\x97\x8D\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2"},
    // "KV0610\n\n,は既に起動しています"
    {ErrorCode::AlreadyRunning, "KV0610\n\n,\x82\xCD\x8A\xF9\x82\xC9\x8B\x4E\x93\xAE\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7"},
    // "KV0615\n\n,がG@SETUPの動作前に実行されました"
    {ErrorCode::BeforeSetup, "KV0615\n\n,\x82\xAAG@SETUP\x82\xCC\x93\xAE\x8D\xEC\x91\x4F\x82\xC9\x8E\xC0\x8D\x73\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD"},
    // "KV0616\n\n,はG@SETUPを3Dモードで初期化していません"
    {ErrorCode::NotSetUpFor3d, "KV0616\n\n,\x82\xCDG@SETUP\x82\xF0" "3D\x83\x82\x81\x5B\x83\x68\x82\xC5\x8F\x89\x8A\xFA\x89\xBB\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1"},
    // "KV0620\n\n,の動作に必要なメモリが足りません"
    {ErrorCode::NotEnoughMemory, "KV0620\n\n,\x82\xCC\x93\xAE\x8D\xEC\x82\xC9\x95\x4B\x97\x76\x82\xC8\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},
    // "KV0630\n\n,の動作が失敗しました"
    {ErrorCode::Failed, "KV0630\n\n,\x82\xCC\x93\xAE\x8D\xEC\x82\xAA\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD"},
    // "KV0640\n\n,で要求された画面モードをサポートしていません"
    {ErrorCode::DisplayModeUnsupported, "KV0640\n\n,\x82\xC5\x97\x76\x8B\x81\x82\xB3\x82\xEA\x82\xBD\x89\xE6\x96\xCA\x83\x82\x81\x5B\x83\x68\x82\xF0\x83\x54\x83\x7C\x81\x5B\x83\x67\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1"},
    // "KV0650\n\n,の動作に必要なビデオメモリが足りません"
    {ErrorCode::NotEnoughVideoMemory, "KV0650\n\n,\x82\xCC\x93\xAE\x8D\xEC\x82\xC9\x95\x4B\x97\x76\x82\xC8\x83\x72\x83\x66\x83\x49\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},
    // "KV0660\n\n,に指定したひとつ以上のパラメータが正しくありません"
    {ErrorCode::BadParameter, "KV0660\n\n,\x82\xC9\x8E\x77\x92\xE8\x82\xB5\x82\xBD\x82\xD0\x82\xC6\x82\xC2\x88\xC8\x8F\xE3\x82\xCC\x83\x70\x83\x89\x83\x81\x81\x5B\x83\x5E\x82\xAA\x90\xB3\x82\xB5\x82\xAD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},
    // "KV0670\n\n,でサーフェス・メモリの不足のため、サーフェスへのアクセスが拒否されました"
    {ErrorCode::SurfaceAccessDenied, "KV0670\n\n,\x82\xC5\x83\x54\x81\x5B\x83\x74\x83\x46\x83\x58\x81\x45\x83\x81\x83\x82\x83\x8A\x82\xCC\x95\x73\x91\xAB\x82\xCC\x82\xBD\x82\xDF\x81\x41\x83\x54\x81\x5B\x83\x74\x83\x46\x83\x58\x82\xD6\x82\xCC\x83\x41\x83\x4E\x83\x5A\x83\x58\x82\xAA\x8B\x91\x94\xDB\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD"},
    // "KV0680\n\n,で指定されたファイルが見つかりませんでした"
    {ErrorCode::FileNotFound, "KV0680\n\n,\x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD"},
    // "KV0690\n\n,で指定したコピーの矩形が誤っています"
    {ErrorCode::BadCopyRectangle, "KV0690\n\n,\x82\xC5\x8E\x77\x92\xE8\x82\xB5\x82\xBD\x83\x52\x83\x73\x81\x5B\x82\xCC\x8B\xE9\x8C\x60\x82\xAA\x8C\xEB\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7"},
    // "KV0700\n\n,で指定したミラー指定は処理できません"
    {ErrorCode::BadMirror, "KV0700\n\n,\x82\xC5\x8E\x77\x92\xE8\x82\xB5\x82\xBD\x83\x7E\x83\x89\x81\x5B\x8E\x77\x92\xE8\x82\xCD\x8F\x88\x97\x9D\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"},
    // "KV0710\n\n,で指定されたファイルは不正なファイルフォーマットです"
    {ErrorCode::BadFileFormat, "KV0710\n\n,\x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCD\x95\x73\x90\xB3\x82\xC8\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x74\x83\x48\x81\x5B\x83\x7D\x83\x62\x83\x67\x82\xC5\x82\xB7"},
    // "KV0720\n\n,で指定されたファイルの読み込みに失敗しました"
    {ErrorCode::FileReadFailed, "KV0720\n\n,\x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD"},
    // "KV0730\n\n,で指定したディレクトリがありません"
    {ErrorCode::FolderNotFound, "KV0730\n\n,\x82\xC5\x8E\x77\x92\xE8\x82\xB5\x82\xBD\x83\x66\x83\x42\x83\x8C\x83\x4E\x83\x67\x83\x8A\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},
    // "KV0740\n\n,で指定したドライブがありません"
    {ErrorCode::DriveNotFound, "KV0740\n\n,\x82\xC5\x8E\x77\x92\xE8\x82\xB5\x82\xBD\x83\x68\x83\x89\x83\x43\x83\x75\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},
    // "KV0750\n\n,で指定されたファイルの内容が不正です"
    {ErrorCode::BadFileContent, "KV0750\n\n,\x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x93\xE0\x97\x65\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7"},
    // "KV0760\n\n,（EXFUNCで指定したDLLファイル）\nが見つかりません"
    {ErrorCode::LibraryNotFound, "KV0760\n\n,\x81\x69" "EXFUNC\x82\xC5\x8E\x77\x92\xE8\x82\xB5\x82\xBD" "DLL\x83\x74\x83\x40\x83\x43\x83\x8B\x81\x6A\n\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},
    // "KV0761\n\n,（EXFUNCで指定したDLL内の関数）\nが見つかりません"
    {ErrorCode::LibraryFunctionNotFound, "KV0761\n\n,\x81\x69" "EXFUNC\x82\xC5\x8E\x77\x92\xE8\x82\xB5\x82\xBD" "DLL\x93\xE0\x82\xCC\x8A\xD6\x90\x94\x81\x6A\n\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},
};

// None of these has a comma, because formatLoaderError appends line and file after the message
// instead of inserting a name.
const ErrorEntry loaderErrors[] = {
    // "KV0100\n\nユーザプログラムファイルのオープンに失敗しました"
    {ErrorCode::ProgramOpenFailed, "KV0100\n\n\x83\x86\x81\x5B\x83\x55\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD"},
    // "KV0101\n\nユーザプログラムファイルは空です"
    {ErrorCode::ProgramEmpty, "KV0101\n\n\x83\x86\x81\x5B\x83\x55\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCD\x8B\xF3\x82\xC5\x82\xB7"},
    // "KV0102\n\nユーザプログラムファイルの読み込みに失敗しました"
    {ErrorCode::ProgramReadFailed, "KV0102\n\n\x83\x86\x81\x5B\x83\x55\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD"},
};

namespace {

// Buffer sizes the reporters have always formatted into; a text never takes
// more than size - 1 bytes.
constexpr size_t plainBufferSize = 512;
constexpr size_t commandBufferSize = 1024;
constexpr size_t namedBufferSize = 512;
constexpr size_t loaderBufferSize = 1024;

// Cuts `text` to fit a buffer of `bufferSize` bytes with its terminating zero,
// never between the two bytes of a double-byte character.
void cutToBuffer(std::string& text, size_t bufferSize)
{
    // One byte is kept for the terminating zero, so 512 allows 511 bytes of text. A size of 0
    // would wrap round to a huge limit; the size must be at least 1.
    size_t limit = bufferSize - 1;
    if (text.size() <= limit)
        return;
    size_t end = 0;
    // `end` moves by whole characters from the start and so stays on a character boundary. With a
    // limit of 511 and a double-byte character starting at 510, 510 + 2 is too much and the text
    // ends at 510 bytes. The text is longer than the limit here, so the break comes before its
    // end, and a lone lead byte in last place cannot make resize lengthen it.
    while (end < text.size()) {
        size_t width = platform::isSjisLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
        if (end + width > limit)
            break;
        end += width;
    }
    text.resize(end);
}

// The stored message, or for a code missing from the table (a defect of
// ours) its bare code line, so the box still says which code was raised.
std::string messageOrCode(ErrorCode code)
{
    if (const char* message = findErrorMessage(code))
        return message;
    char line[24];
    // Padded to four digits like the stored texts, so a code of 5 gives "KV0005". The widest int
    // takes 11 characters and still fits the 24 bytes.
    std::snprintf(line, sizeof line, "KV%04d", int(code));
    return line;
}

// Puts `name` in place of the message's comma. A message without a comma is
// kept whole, so a reporter given a code that names nothing still shows it.
std::string insertName(const std::string& message, std::string_view name)
{
    for (size_t i = 0; i < message.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(message[i]);
        // The function returns at the first comma, so commas within the name are left as they are.
        // In the message for Failed the comma is at index 8: "G@FLIP" goes in there, and the bytes
        // from index 9 follow it.
        if (byte == ',') {
            std::string text = message.substr(0, i);
            text.append(name);
            text.append(message, i + 1);
            return text;
        }
        // Together with the loop's own step this passes both bytes of a double-byte character, so
        // the second is not examined as a character itself.
        if (platform::isSjisLeadByte(byte))
            ++i;
    }
    return message;
}

// Takes the text by value so that a freshly formatted string can be moved into the box without a
// copy.
void showErrorBox(MessageBoxes& boxes, std::string textSjis)
{
    MessageBoxContent box;
    box.captionSjis = errorCaption;
    box.textSjis = std::move(textSjis);
    box.buttons = 0;  // OK only
    box.icon = 3;     // stop sign
    boxes.show(box);
}

}  // namespace

// Searches the runtime table first, so a code listed in both would get the runtime text. The
// pointer returned is to a string literal: it stays valid for the whole run and must not be freed.
// An unlisted code gives null, which messageOrCode replaces with a bare code line.
const char* findErrorMessage(ErrorCode code)
{
    for (const ErrorEntry& entry : runtimeErrors)
        if (entry.code == code)
            return entry.message;
    for (const ErrorEntry& entry : loaderErrors)
        if (entry.code == code)
            return entry.message;
    return nullptr;
}

// Inserts no name, so a message with a comma would show it as it stands. It suits codes such as
// OutOfMemory, whose text names nothing.
std::string formatPlainError(ErrorCode code)
{
    std::string text = messageOrCode(code);
    cutToBuffer(text, plainBufferSize);
    return text;
}

std::string formatCommandError(ErrorCode code, const CommandRow& row)
{
    // A null name becomes an empty one, and insertName then simply drops the comma.
    std::string_view name = row.name != nullptr ? std::string_view(row.name, row.nameLength) : std::string_view();
    std::string text = insertName(messageOrCode(code), name);
    cutToBuffer(text, commandBufferSize);
    return text;
}

// A zero byte has to be dealt with before the insertion; otherwise it would sit in the middle of
// the text and hide the rest of the message from a reader that stops there. A name without one is
// kept whole, since find then gives npos.
std::string formatNamedError(ErrorCode code, std::string_view nameSjis)
{
    // The name is a zero-terminated text: nothing after a zero byte shows.
    nameSjis = nameSjis.substr(0, nameSjis.find('\0'));
    std::string text = insertName(messageOrCode(code), nameSjis);
    cutToBuffer(text, namedBufferSize);
    return text;
}

std::string formatLoaderError(ErrorCode code, const char* fileNameSjis, int line)
{
    std::string text = messageOrCode(code);
    text += loaderLineLabel;
    // Without a file name the text ends after the label and its two blanks.
    if (fileNameSjis != nullptr) {
        text += std::to_string(line);
        text += loaderFileLabel;
        text += fileNameSjis;
    }
    // The cut takes from the end, so a very long file name loses its tail while the code and line
    // number stay.
    cutToBuffer(text, loaderBufferSize);
    return text;
}

void reportPlainError(MessageBoxes& boxes, ErrorCode code) { showErrorBox(boxes, formatPlainError(code)); }

void reportCommandError(MessageBoxes& boxes, ErrorCode code, const CommandRow& row)
{
    showErrorBox(boxes, formatCommandError(code, row));
}

void reportNamedError(MessageBoxes& boxes, ErrorCode code, std::string_view nameSjis)
{
    showErrorBox(boxes, formatNamedError(code, nameSjis));
}

void reportLoaderError(MessageBoxes& boxes, ErrorCode code, const char* fileNameSjis, int line)
{
    showErrorBox(boxes, formatLoaderError(code, fileNameSjis, line));
}

// Unlike the other reporters it takes UTF-8, which has to become Shift-JIS because the box's text
// field holds that encoding.
void reportPlayerMessage(MessageBoxes& boxes, const std::string& textUtf8)
{
    showErrorBox(boxes, platform::utf8ToSjis(textUtf8));
}

}  // namespace vm
