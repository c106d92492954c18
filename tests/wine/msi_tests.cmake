# The Windows Installer packages (packaging/msi.sh) under Wine's msiexec, each test in
# private prefixes of its own under the build folder, none with the maker provider.
set(msi_test ${CMAKE_CURRENT_SOURCE_DIR}/msi_test.sh)

if(ORVELT_WINE_ARCH STREQUAL win32)
  set(msi_arch x86)
else()
  set(msi_arch x64)
endif()

# Installed, run, upgraded, a downgrade refused, uninstalled. The package of this
# version, made here, is the one scripts/test.sh expects in the release zip.
add_test(NAME wine_msi_${msi_arch}
         COMMAND bash ${msi_test} lifecycle ${wine_root}/msi-${msi_arch} ${msi_arch}
                 ${ORVELT_WINE_ARCH} $<TARGET_FILE:orvelt> ${PROJECT_VERSION})
# Signed with scripts/sign.sh, verified, installed.
add_test(NAME wine_msi_${msi_arch}_signed
         COMMAND bash ${msi_test} signed ${wine_root}/msi-${msi_arch}-signed ${msi_arch}
                 ${ORVELT_WINE_ARCH} $<TARGET_FILE:orvelt> ${PROJECT_VERSION}
                 ${PROJECT_SOURCE_DIR}/scripts/sign.sh)
set(msi_tests wine_msi_${msi_arch} wine_msi_${msi_arch}_signed)
if(msi_arch STREQUAL x86)
  # 64-bit Windows: into "Program Files (x86)".
  add_test(NAME wine_msi_x86_wow64
           COMMAND bash ${msi_test} lifecycle ${wine_root}/msi-x86-wow64 x86 win64
                   $<TARGET_FILE:orvelt> ${PROJECT_VERSION})
  list(APPEND msi_tests wine_msi_x86_wow64)
else()
  add_test(NAME wine_msi_x64_on_32_bit
           COMMAND bash ${msi_test} refused ${wine_root}/msi-x64-on-32-bit
                   $<TARGET_FILE:orvelt> ${PROJECT_VERSION})
  list(APPEND msi_tests wine_msi_x64_on_32_bit)
endif()
set_tests_properties(${msi_tests} PROPERTIES
    ENVIRONMENT "${wine_environment}"
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:"
    TIMEOUT 600)
