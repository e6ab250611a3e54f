/*
 * Loads host shared libraries with dlopen, looks up functions with dlsym and calls them through
 * libffi, which builds the call at run time from a list of argument types. A handle from
 * openLibrary goes to findSymbol, and the address found there goes to callForeign. Nothing is kept
 * between calls, and failures come back as null or a zeroed result.
 */
#include "platform/foreign_call.h"

#include <dlfcn.h>
#include <ffi.h>

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

// "foo.dll" -> "foo"; any other name is kept whole.
std::string stemOf(const std::string& file)
{
    // The length test keeps substr in range and leaves a bare ".dll" whole, so the stem is never
    // empty for it.
    if (file.size() > 4) {
        std::string ext = file.substr(file.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == ".dll")
            return file.substr(0, file.size() - 4);
    }
    return file;
}

}  // namespace

void* openLibrary(const std::string& name, const std::string& gameFolder)
{
    if (name.empty())
        return nullptr;
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string folder, file = path;
    if (size_t slash = path.rfind('/'); slash != std::string::npos) {
        folder = path.substr(0, slash + 1);
        file = path.substr(slash + 1);
    }
    std::string stem = stemOf(file);
    const std::string candidates[] = {file, "lib" + stem + ".so", stem + ".so"};
    bool absolute = !path.empty() && path[0] == '/';

    // The game's own folder first (names relative to it), then the system.
    for (const std::string& c : candidates) {
        // With game folder "/g", "sub\Foo.DLL" tries /g/sub/Foo.DLL, /g/sub/libFoo.so, then
        // /g/sub/Foo.so. The "." for an empty game folder keeps a slash in the path, without which
        // dlopen would search the system path already here.
        std::string full = absolute ? folder + c : (gameFolder.empty() ? "." : gameFolder) + "/" + folder + c;
        if (void* lib = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL))
            return lib;
    }
    // Only a name without a folder reaches the system search.
    if (folder.empty())
        for (const std::string& c : candidates)
            if (void* lib = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL))
                return lib;
    return nullptr;
}

void* findSymbol(void* library, const std::string& name)
{
    if (library == nullptr || name.empty())
        return nullptr;
    return dlsym(library, name.c_str());
}

ForeignValue callForeign(void* function, ForeignResult result, const std::vector<ForeignArg>& args)
{
    std::vector<ffi_type*> types(args.size());
    std::vector<void*> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        types[i] = args[i].isPointer ? &ffi_type_pointer : &ffi_type_sint32;
        // libffi wants the address of each argument's value, so these point into args, which must
        // stay unchanged until the call returns.
        values[i] = args[i].isPointer ? const_cast<void**>(&args[i].pointer)
                                      : static_cast<void*>(const_cast<int32_t*>(&args[i].integer));
    }
    ffi_type* returnType = result == ForeignResult::Int32     ? &ffi_type_sint32
                           : result == ForeignResult::Pointer ? &ffi_type_pointer
                                                              : &ffi_type_void;
    ffi_cif cif;
    ForeignValue out;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(args.size()), returnType, types.data()) != FFI_OK)
        return out;
    // libffi widens small integer results to a full register.
    ffi_arg raw = 0;
    void* pointerResult = nullptr;
    if (result == ForeignResult::Pointer) {
        ffi_call(&cif, FFI_FN(function), &pointerResult, values.data());
        out.pointer = pointerResult;
    } else {
        // Void also comes here: raw stays 0, and so does int32.
        ffi_call(&cif, FFI_FN(function), &raw, values.data());
        out.int32 = int32_t(raw);
    }
    return out;
}

}  // namespace platform
