#!/usr/bin/env python3
"""Prints the rows of the player's error table as C++ for src/vm/error_table.cpp.

Each row is (code, name in ErrorCode, text); the names are those of
src/vm/error_codes.h.

The messages are written here in UTF-8 and converted to code page 932 (the
Windows flavour of Shift-JIS), so the player holds exactly the bytes it has
always shown. Every byte outside printable ASCII becomes a hex escape; the
UTF-8 text goes beside each row as a comment.

    python3 tools/make_error_table.py > /tmp/rows.inc
"""

CAPTION = "Vindara４ ver 01.05 ERROR"

# Labels the loader reporter appends: the line number, then the file name,
# each followed by two blanks.
LINE_LABEL = "\n\n行番号  "
FILE_LABEL = "\n\nﾌｧｲﾙ名  "

RUNTIME_ERRORS = [
    (600, "OutOfMemory", "KVA0600\n\nメモリの確保に失敗しました"),
    (601, "InternalError", "KVA0601\n\n内部ｴﾗｰが発生しました開発元に連絡して下さい"),
    (610, "AlreadyRunning", "KV0610\n\n,は既に起動しています"),
    (615, "BeforeSetup", "KV0615\n\n,がG@SETUPの動作前に実行されました"),
    (616, "NotSetUpFor3d", "KV0616\n\n,はG@SETUPを3Dモードで初期化していません"),
    (620, "NotEnoughMemory", "KV0620\n\n,の動作に必要なメモリが足りません"),
    (630, "Failed", "KV0630\n\n,の動作が失敗しました"),
    (640, "DisplayModeUnsupported", "KV0640\n\n,で要求された画面モードをサポートしていません"),
    (650, "NotEnoughVideoMemory", "KV0650\n\n,の動作に必要なビデオメモリが足りません"),
    (660, "BadParameter", "KV0660\n\n,に指定したひとつ以上のパラメータが正しくありません"),
    (670, "SurfaceAccessDenied", "KV0670\n\n,でサーフェス・メモリの不足のため、サーフェスへのアクセスが拒否されました"),
    (680, "FileNotFound", "KV0680\n\n,で指定されたファイルが見つかりませんでした"),
    (690, "BadCopyRectangle", "KV0690\n\n,で指定したコピーの矩形が誤っています"),
    (700, "BadMirror", "KV0700\n\n,で指定したミラー指定は処理できません"),
    (710, "BadFileFormat", "KV0710\n\n,で指定されたファイルは不正なファイルフォーマットです"),
    (720, "FileReadFailed", "KV0720\n\n,で指定されたファイルの読み込みに失敗しました"),
    (730, "FolderNotFound", "KV0730\n\n,で指定したディレクトリがありません"),
    (740, "DriveNotFound", "KV0740\n\n,で指定したドライブがありません"),
    (750, "BadFileContent", "KV0750\n\n,で指定されたファイルの内容が不正です"),
    (760, "LibraryNotFound", "KV0760\n\n,（EXFUNCで指定したDLLファイル）\nが見つかりません"),
    (761, "LibraryFunctionNotFound", "KV0761\n\n,（EXFUNCで指定したDLL内の関数）\nが見つかりません"),
]

LOADER_ERRORS = [
    (100, "ProgramOpenFailed", "KV0100\n\nユーザプログラムファイルのオープンに失敗しました"),
    (101, "ProgramEmpty", "KV0101\n\nユーザプログラムファイルは空です"),
    (102, "ProgramReadFailed", "KV0102\n\nユーザプログラムファイルの読み込みに失敗しました"),
]

HEX_DIGITS = set("0123456789abcdefABCDEF")


def cpp_literal(text):
    """A C++ string literal holding the CP932 bytes of `text`."""
    out = []
    after_hex = False
    for ch in text:
        encoded = ch.encode("cp932")
        if ch == "\n":
            out.append("\\n")
            after_hex = False
        elif ch in ('"', "\\"):
            out.append("\\" + ch)
            after_hex = False
        elif len(encoded) == 1 and 0x20 <= encoded[0] < 0x7F:
            # A hex digit right after a hex escape would extend the escape.
            if after_hex and ch in HEX_DIGITS:
                out.append('" "')
            out.append(ch)
            after_hex = False
        else:
            # Both bytes of a double-byte character are escaped, even when
            # the second one is printable, so each character reads as a unit.
            out.append("".join("\\x%02X" % b for b in encoded))
            after_hex = True
    return '"' + "".join(out) + '"'


def utf8_comment(text):
    return '"' + text.replace("\n", "\\n") + '"'


def print_rows(name, rows):
    print("const ErrorEntry %s[] = {" % name)
    for code, name, text in rows:
        print("    // %s" % utf8_comment(text))
        print("    {ErrorCode::%s, %s}," % (name, cpp_literal(text)))
    print("};")


def main():
    print("// %s" % utf8_comment(CAPTION))
    print("const char errorCaption[] = %s;" % cpp_literal(CAPTION))
    print()
    print("// %s" % utf8_comment(LINE_LABEL))
    print("constexpr char loaderLineLabel[] = %s;" % cpp_literal(LINE_LABEL))
    print("// %s" % utf8_comment(FILE_LABEL))
    print("constexpr char loaderFileLabel[] = %s;" % cpp_literal(FILE_LABEL))
    print()
    print_rows("runtimeErrors", RUNTIME_ERRORS)
    print()
    print_rows("loaderErrors", LOADER_ERRORS)


if __name__ == "__main__":
    main()
