# Hardening for every build of the programs, as Debian's own build flags
# give it: the programs open workbooks from anywhere, so a stack overrun or
# an overwritten relocation must stop the process rather than run on.
# - stack protector on every function with a local array or address taken,
#   and stack clash protection (probes when the stack grows by a page);
# - buffer checks of the C library's string and memory functions
#   (_FORTIFY_SOURCE=2), which work only when optimising; the sanitizer and
#   fuzz builds leave them out, because the fortified calls would go round
#   AddressSanitizer's own, finer checks of the same functions;
# - position-independent executables, so that address layout randomisation
#   moves the program too;
# - relocations read-only after start and bound at once (relro, now).
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

add_compile_options(-fstack-protector-strong)
check_cxx_compiler_flag(-fstack-clash-protection QNG_HAS_STACK_CLASH_PROTECTION)
if(QNG_HAS_STACK_CLASH_PROTECTION)
  add_compile_options(-fstack-clash-protection)
endif()

if(NOT QNG_FUZZ AND NOT QNG_SANITIZE)
  # Replaces any level given from outside, so that no build warns of a
  # redefinition; only the optimising configurations get it.
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_link_options(LINKER:-z,relro LINKER:-z,now)
