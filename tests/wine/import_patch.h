// Redirects the main module's calls of one imported function to a stand-in in this DLL:
// how the provider reaches into the unmodified program under test.
#pragma once

#include <windows.h>

namespace orvelt::testprovider {

// False, and nothing changed, when the main module does not import `function` of `dll`
// by name.
bool patchImport(const char* dll, const char* function, ULONG_PTR standIn);

}  // namespace orvelt::testprovider
