// Message boxes of the program under test, captured without a display: the provider DLL
// redirects the main module's import of MessageBoxA to a recorder. The DLL is loaded at
// the first firmware call, which comes before any box.
//
// Record of one box in ORVELT_TEST_BOX_LOG (lengths in bytes, the texts verbatim):
//   box owner=<0|0x...> style=<decimal> answer=<decimal>[ unscripted]\n
//   caption <length>\n<caption>\n
//   text <length>\n<text>\n
#pragma once

namespace orvelt::testprovider {

// Patches the import if the main module has one; a program without boxes is left alone.
void installBoxCapture();

}  // namespace orvelt::testprovider
