# SPDX-License-Identifier: MIT
#
# Installs a build into a fresh prefix and checks what lands there, and that
# programs in C and C++ build on it the ways a user would build them.
#
#   cmake -DBUILD_DIR=... -DPREFIX=... -DSOURCE_DIR=... -DBINDIR=bin -DLIBDIR=lib
#         -DINCLUDEDIR=include -DMANDIR=share/man -DDOCDIR=share/doc/tenvik
#         -DLIBRARY=static|shared -DVERSION=0.2.2 -DCC=... -DCXX=... [-DCXX_FLAGS=...] [-DC_FLAGS=...]
#         -P install_test.cmake
#
# The prefix is a directory of a build tree, removed first, so the test never
# writes outside the build and always sees this build's files only.
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE "${PREFIX}")
run_or_stop("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")

string(REPLACE "." ";" version_parts "${VERSION}")
list(GET version_parts 0 major)
list(GET version_parts 1 minor)
list(GET version_parts 2 release)
math(EXPR version_number "${major} * 10000 + ${minor} * 100 + ${release}")
# The soname names the binary interface: major.minor while the major
# version is 0, when every minor version may change it, and the major alone
# from 1.0 on.
if(major EQUAL 0)
  set(soversion "${major}.${minor}")
else()
  set(soversion "${major}")
endif()
string(REPLACE "." "\\." soversion_pattern "${soversion}")

set(expected
  ${BINDIR}/tenvik
  ${MANDIR}/man1/tenvik.1.gz
  ${DOCDIR}/changelog.gz
  ${DOCDIR}/copyright
  ${LIBDIR}/cmake/tenvik/tenvikConfig.cmake
  ${LIBDIR}/cmake/tenvik/tenvikConfigVersion.cmake
  ${LIBDIR}/cmake/tenvik/tenvik-${LIBRARY}-targets.cmake
  ${LIBDIR}/pkgconfig/tenvik.pc)
if(LIBRARY STREQUAL "static")
  set(library_file ${LIBDIR}/libtenvik.a)
  list(APPEND expected ${library_file})
else()
  # The real file carries the whole version, the soname the interface's,
  # and the name that linkers look for points at it.
  set(library_file ${LIBDIR}/libtenvik.so.${VERSION})
  list(APPEND expected ${library_file} ${LIBDIR}/libtenvik.so.${soversion} ${LIBDIR}/libtenvik.so)
  foreach(link IN ITEMS libtenvik.so libtenvik.so.${soversion})
    if(NOT IS_SYMLINK "${PREFIX}/${LIBDIR}/${link}")
      fail("${LIBDIR}/${link} is not a symbolic link")
    endif()
  endforeach()
  if(EXISTS "${PREFIX}/${LIBDIR}/libtenvik.a")
    fail("a shared build installed a static library too")
  endif()
endif()
# The public headers are whatever include/ holds.
file(GLOB_RECURSE public_headers RELATIVE "${SOURCE_DIR}/include" "${SOURCE_DIR}/include/*")
foreach(header IN LISTS public_headers)
  list(APPEND expected ${INCLUDEDIR}/${header})
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${file}")
    fail("not installed: ${file}")
  endif()
endforeach()
# The engine's own headers stay private.
file(GLOB_RECURSE leaked "${PREFIX}/${INCLUDEDIR}/*codec*" "${PREFIX}/${INCLUDEDIR}/*byte_stream*")
if(leaked)
  fail("private headers installed: ${leaked}")
endif()

# The licence is named in the copyright file, the CMake package and pkg-config.
file(READ "${PREFIX}/${DOCDIR}/copyright" copyright)
file(READ "${SOURCE_DIR}/LICENSE" licence)
if(NOT copyright MATCHES "License: Expat\n MIT License\n .\n Copyright \\(c\\) 2026 The tenvik developers\n")
  fail("${DOCDIR}/copyright does not hold the licence:\n${copyright}")
endif()
file(READ "${PREFIX}/${LIBDIR}/cmake/tenvik/tenvikConfig.cmake" config)
file(READ "${PREFIX}/${LIBDIR}/pkgconfig/tenvik.pc" pc)
if(NOT config MATCHES "MIT licence" OR NOT pc MATCHES "\nLicense: MIT\n")
  fail("the CMake package or tenvik.pc does not name the licence")
endif()

# The installed program works: an empty file compresses to the one byte 7F.
set(work "${PREFIX}-work")  # beside the prefix, one for each prefix
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/empty" "")
execute_process(COMMAND "${PREFIX}/${BINDIR}/tenvik" c empty empty.tv WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out)
file(READ "${work}/empty.tv" packed HEX)
if(NOT status EQUAL 0 OR NOT out STREQUAL "empty (0 bytes) -> empty.tv (1 bytes) in 0.00 s.\n"
   OR NOT packed STREQUAL "7f")
  fail("installed tenvik: status ${status}, report '${out}', output '${packed}'")
endif()

# The installed manual page renders, without a single warning.
set(page "${PREFIX}/${MANDIR}/man1/tenvik.1.gz")
find_program(MAN man)
if(MAN)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 MANPAGER=cat PAGER=cat
    "${MAN}" --warnings -l "${page}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "SYNOPSIS.*EXIT STATUS")
    fail("man -l: status ${status}, stderr '${err}'")
  endif()
else()
  skip("the manual page with man, which is not installed (Debian: man-db)")
endif()
find_program(MANDOC mandoc)
if(MANDOC)
  execute_process(COMMAND "${MANDOC}" -Tlint "${page}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    fail("mandoc -Tlint: ${out}${err}")
  endif()
else()
  skip("the manual page with mandoc -Tlint, as mandoc is not installed (Debian: mandoc)")
endif()

find_program(OBJDUMP objdump)
if(NOT OBJDUMP)
  fail("objdump not found (install binutils)")
endif()
# Whether the program `file` loads the shared libtenvik by its soname: it
# must when the library is shared, and cannot when it is static.
function(check_linkage file)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE headers)
  if(headers MATCHES "NEEDED +libtenvik\\.so\\.${soversion_pattern}\n")
    set(links_shared TRUE)
  else()
    set(links_shared FALSE)
  endif()
  if(LIBRARY STREQUAL "shared" AND NOT links_shared)
    fail("${file} does not load libtenvik.so.${soversion}")
  elseif(LIBRARY STREQUAL "static" AND links_shared)
    fail("${file} loads a shared libtenvik")
  endif()
endfunction()
set(run_env "LD_LIBRARY_PATH=${PREFIX}/${LIBDIR}")
# The library needs the C library alone: a C program on it, static or
# shared, loads no C++ runtime and no unwinder.
set(cxx_runtimes "libstdc\\+\\+|libc\\+\\+|libc\\+\\+abi|libsupc\\+\\+|libgcc_s")
function(check_no_cxx_runtime file)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE headers)
  string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
  if(needed MATCHES "NEEDED +(${cxx_runtimes})")
    fail("${file} loads a C++ runtime: ${needed}")
  endif()
endfunction()

# Configures and builds the project in `source`, then runs each of its
# programs: ARGN holds pairs of a program and what it must print.
function(build_consumers source build)
  configure_and_build("${build}" "${CMAKE_COMMAND}" -S "${source}" -B "${build}"
      "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_CXX_COMPILER=${CXX}"
      "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
  if(NOT status EQUAL 0)
    fail("programs in ${source} built with find_package(tenvik): status ${status}\n${output}")
    return()
  endif()
  while(ARGN)
    list(POP_FRONT ARGN program says)
    execute_process(COMMAND "${build}/${program}"
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT out STREQUAL "${says}\n")
      fail("${program}, built with find_package(tenvik): status ${status}\n${out}${err}")
    endif()
    check_linkage("${build}/${program}")
    if(program MATCHES "_c(_only)?$")
      check_no_cxx_runtime("${build}/${program}")
    endif()
  endwhile()
endfunction()

# A program embeds the installed library both ways a user would: through
# the CMake package, and with the compiler flags that pkg-config gives; each
# way from C++ and from C.  Through the package also from C++17, with the
# C header alone at C++17 (whose standard the package must not raise), and
# from a project in C alone, with no C++ compiler at all.
build_consumers("${SOURCE_DIR}/tests/consumer" "${work}/consumer"
  consumer "round trip ok" consumer_cxx17 "round trip ok" consumer_c "c interface ok"
  consumer_cxx17_c_header "c header ok")
build_consumers("${SOURCE_DIR}/tests/consumer/c_only" "${work}/consumer-c-only"
  consumer_c_only "c interface ok")

find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  skip("programs built with pkg-config, which is not installed (Debian: pkg-config)")
else()
  set(pkg_env "PKG_CONFIG_PATH=${PREFIX}/${LIBDIR}/pkgconfig")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "${pkg_env}"
    "${PKG_CONFIG}" --cflags --libs tenvik
    RESULT_VARIABLE status OUTPUT_VARIABLE flags ERROR_VARIABLE err
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  # Plain paths into the prefix, no ../ to resolve.
  if(NOT status EQUAL 0 OR NOT flags MATCHES "-I${PREFIX}/${INCLUDEDIR}( |$)"
     OR NOT flags MATCHES "-L${PREFIX}/${LIBDIR} -ltenvik$")
    fail("pkg-config: status ${status}, '${flags}${err}'")
  endif()
  # Nothing but the library, for a static link too.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "${pkg_env}"
    "${PKG_CONFIG}" --static --libs tenvik
    RESULT_VARIABLE status OUTPUT_VARIABLE static_flags ERROR_VARIABLE err
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT static_flags MATCHES "^-L${PREFIX}/${LIBDIR} -ltenvik$")
    fail("pkg-config --static: status ${status}, '${static_flags}${err}'")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(cxx_extra UNIX_COMMAND "${CXX_FLAGS}")
  separate_arguments(c_extra UNIX_COMMAND "${C_FLAGS}")
  # Builds `program` with the command that follows and the flags, runs it,
  # and expects it to print `says`.
  function(build_with_pkg_config program says compiler)
    if(compiler STREQUAL CC)
      set(extra ${c_extra})
    else()
      set(extra ${cxx_extra})
    endif()
    execute_process(COMMAND "${${compiler}}" ${ARGN} ${extra} ${flags} -o "${work}/${program}"
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(status EQUAL 0)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E env "${run_env}" "${work}/${program}"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    endif()
    if(NOT status EQUAL 0 OR NOT out STREQUAL "${says}\n")
      fail("${program}, built with pkg-config: status ${status}\n${out}${err}")
    endif()
    check_linkage("${work}/${program}")
    if(compiler STREQUAL CC)
      check_no_cxx_runtime("${work}/${program}")
    endif()
  endfunction()
  build_with_pkg_config(consumer-pc "round trip ok"
    CXX -std=c++20 "${SOURCE_DIR}/tests/consumer/main.cpp")
  build_with_pkg_config(consumer-c-pc "c interface ok"
    CC -std=c99 -Wall -Wextra -pedantic -Werror -DEXPECTED_VERSION=${version_number}
    "${SOURCE_DIR}/tests/consumer/c_api_test.c")

  if(LIBRARY STREQUAL "static")
    # The static library goes into a shared object, as into a plugin: it is
    # position-independent.
    execute_process(COMMAND "${CC}" -shared -fPIC ${c_extra}
        "${SOURCE_DIR}/tests/consumer/plugin.c" ${flags} -o "${work}/libplugin.so"
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(status EQUAL 0)
      execute_process(COMMAND "${CC}" ${c_extra} "${SOURCE_DIR}/tests/consumer/load_plugin.c"
          -ldl -o "${work}/load_plugin"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    endif()
    if(status EQUAL 0)
      execute_process(COMMAND "${work}/load_plugin" "${work}/libplugin.so"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    endif()
    if(NOT status EQUAL 0 OR NOT out STREQUAL "plugin ok\n")
      fail("the static library in a shared object: status ${status}\n${out}${err}")
    endif()
  endif()
endif()

if(LIBRARY STREQUAL "static")
  # A C program links the archive with the C compiler and nothing else.
  separate_arguments(archive_c_flags UNIX_COMMAND "${C_FLAGS}")
  execute_process(COMMAND "${CC}" -std=c99 ${archive_c_flags} "-I${PREFIX}/${INCLUDEDIR}"
      -DEXPECTED_VERSION=${version_number} "${SOURCE_DIR}/tests/consumer/c_api_test.c"
      "${PREFIX}/${library_file}" -o "${work}/consumer-c-archive"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    execute_process(COMMAND "${work}/consumer-c-archive"
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  if(NOT status EQUAL 0 OR NOT out STREQUAL "c interface ok\n")
    fail("a C program on ${library_file} alone, linked by ${CC}: status ${status}\n${out}${err}")
  else()
    check_no_cxx_runtime("${work}/consumer-c-archive")
  endif()

  # The archive defines the C interface and the engine's own routines, all
  # under the library's names (tenvik_, namespace tenvik), so that nothing
  # in it can clash with a program's symbols; the command line's file
  # routines are not in it.
  find_program(NM nm)
  execute_process(COMMAND "${NM}" -g --defined-only --demangle "${PREFIX}/${library_file}"
    RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("nm ${library_file}: ${err}")
  endif()
  string(REPLACE "\n" ";" symbols "${symbols}")
  foreach(line IN LISTS symbols)
    if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
      set(name "${CMAKE_MATCH_1}")
      # Besides: what the compiler itself adds to an object, on i686 the
      # thunks that position-independent code loads its address with.
      # (Built without exceptions, the objects carry no reference to the
      # personality routine and no terminate helper.)
      if(NOT name MATCHES "^(tenvik_[a-z_]+$|([a-z]+ )?tenvik::|__x86\\.get_pc_thunk\\.[a-z]+$)"
         OR name MATCHES "ByteStream|_file\\(")
        fail("${library_file} defines '${name}', outside the library's names")
      endif()
    endif()
  endforeach()
  # And it refers to nothing of the C++ runtime: no operator new or delete,
  # no std::terminate, no personality routine, no unwinder.
  execute_process(COMMAND "${NM}" -u "${PREFIX}/${library_file}" OUTPUT_VARIABLE undefined)
  string(REGEX MATCHALL "U [^\n]+" undefined "${undefined}")
  foreach(entry IN LISTS undefined)
    string(REGEX REPLACE "^U " "" name "${entry}")
    if(name MATCHES "^(_Zn|_Zd|_ZSt|_ZNSt|_ZTI|_ZTV|__cxa_|__gxx_|_Unwind_|__clang_call_terminate)")
      fail("${library_file} needs '${name}' from the C++ runtime")
    endif()
  endforeach()
endif()

if(LIBRARY STREQUAL "shared")
  set(library "${PREFIX}/${library_file}")
  execute_process(COMMAND "${OBJDUMP}" -p "${library}" OUTPUT_VARIABLE headers)
  if(NOT headers MATCHES "SONAME +libtenvik\\.so\\.${soversion_pattern}\n")
    fail("the soname of ${library_file} is not libtenvik.so.${soversion}")
  endif()
  # It loads the C library alone: no C++ runtime, no unwinder.
  check_no_cxx_runtime("${library}")
  # The library exports its public interface and nothing else: the C calls
  # of tenvik.h.  The C++ interface of tenvik.hpp is inline over them.
  find_program(NM nm)
  execute_process(COMMAND "${NM}" -D --defined-only --demangle "${library}"
    RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("nm -D ${library_file}: ${err}")
  endif()
  string(REGEX REPLACE "\n$" "" symbols "${symbols}")
  string(REPLACE "\n" ";" symbols "${symbols}")
  # The public names are read from the installed header, not written a
  # second time here: every function that it declares TENVIK_API, its name
  # the last word before the parenthesis, however the declaration is broken
  # across lines.
  file(READ "${PREFIX}/${INCLUDEDIR}/tenvik/tenvik.h" header)
  string(REGEX REPLACE "//[^\n]*" "" header "${header}")
  string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" header "${header}")  # TENVIK_API's own #define
  string(REGEX MATCHALL "TENVIK_API[^;(#]*\\(" declarations "${header}")
  set(public_c "")
  foreach(declaration IN LISTS declarations)
    if(declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t\n]*\\($")
      list(APPEND public_c "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(LENGTH public_c public_count)
  list(LENGTH declarations declaration_count)
  if(public_count LESS 10 OR NOT public_count EQUAL declaration_count)
    fail("read ${public_count} public names from ${declaration_count} TENVIK_API declarations of tenvik.h: ${public_c}")
  endif()
  set(found "")
  foreach(line IN LISTS symbols)
    if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
      fail("nm printed '${line}'")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(public FALSE)
    if(name IN_LIST public_c)
      set(public TRUE)
      list(APPEND found "${name}")
    endif()
    if(NOT public)
      fail("${library_file} exports '${name}', which is not part of the public interface")
    endif()
  endforeach()
  foreach(name IN LISTS public_c)
    if(NOT name IN_LIST found)
      fail("${library_file} does not export ${name}")
    endif()
  endforeach()
endif()

file(REMOVE_RECURSE "${work}")
finish_checks("install" "install checks passed")
