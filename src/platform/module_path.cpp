#include "platform/module_path.h"

#include <windows.h>

namespace aa {
namespace {

// Longest path the system hands out (UNICODE_STRING length in characters), plus the NUL.
constexpr DWORD kLongestModulePath = 32768;

// Any function of this module: its address names the module.
HMODULE ModuleHoldingThisCode()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ModuleHoldingThisCode), &module);
    return module;
}

}  // namespace

std::optional<std::wstring> OwnModulePath()
{
    const HMODULE module = ModuleHoldingThisCode();
    std::wstring path;
    for (DWORD size = MAX_PATH;; size *= 2) {
        path.resize(size);
        const DWORD length = GetModuleFileNameW(module, path.data(), size);
        if (length == 0) {
            return std::nullopt;
        }
        // A result that fills the whole buffer has been cut short.
        if (length < size) {
            path.resize(length);
            return path;
        }
        if (size >= kLongestModulePath) {
            return std::nullopt;
        }
    }
}

std::wstring WidenAnsi(const char* text)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

}  // namespace aa
