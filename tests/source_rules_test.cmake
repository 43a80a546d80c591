# SPDX-License-Identifier: MIT
#
# The rules about the sources that src/app/README.md and CONTRIBUTING.md
# write down, held to the files:
#  - the program asks which system it runs on in src/app/capabilities.hpp
#    alone: any other file's #if names only capabilities (TENVIK_HAVE_*) and
#    signals, whose numbers POSIX leaves to each system;
#  - only main.cpp, run_report.cpp and progress.cpp print; the engine never
#    does, but for its failed assertion (check.cpp), which aborts as
#    assert(3) does;
#  - the engine includes nothing of the program.
# First the rules are tried on planted violations, each of which must be
# caught, and on lines that break none, so that a rule that no longer
# matches anything fails here rather than passes unseen.
#
#   cmake -DSOURCE_DIR=... -P source_rules_test.cmake
cmake_minimum_required(VERSION 3.21)

# The text of a source file with what cannot break a rule taken out: each
# line's character and string literals, then its comment.  A line continued
# with a backslash is joined to the next, as the preprocessor joins them.
function(code_of text out)
  string(REPLACE "\\\n" " " text "${text}")
  string(REGEX REPLACE "'([^'\\\\\n]|\\\\.)'" "' '" text "${text}")
  string(REGEX REPLACE "\"([^\"\\\\\n]|\\\\.)*\"" "\"\"" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The rules that `path` (relative to the tree) breaks with `text`, one
# line each, in `out`.
function(violations path text out)
  code_of("${text}" code)
  string(REPLACE ";" "," code "${code}")  # a list of lines below
  string(REPLACE "\n" ";" lines "${code}")
  get_filename_component(file "${path}" NAME)
  set(found "")
  foreach(line IN LISTS lines)
    if(path MATCHES "^src/app/" AND NOT file STREQUAL "capabilities.hpp"
       AND line MATCHES "^[ \t]*#[ \t]*(if|elif|ifdef|ifndef)[ \t(]")
      string(REGEX REPLACE "^[ \t]*#[ \t]*[a-z]+" "" condition "${line}")
      string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${condition}")
      foreach(name IN LISTS names)
        if(NOT name MATCHES "^(defined|TENVIK_HAVE_[A-Z0-9_]+|SIG[A-Z0-9]+)$")
          list(APPEND found "${path}: asks the system (${name}) outside capabilities.hpp: ${line}")
        endif()
      endforeach()
    endif()
    set(may_print FALSE)
    if(path MATCHES "^src/app/(main|run_report|progress)\\.cpp$" OR path STREQUAL "src/codec/check.cpp")
      set(may_print TRUE)
    endif()
    if(NOT may_print AND (
         line MATCHES "(^|[^A-Za-z0-9_])(printf|fprintf|vprintf|vfprintf|dprintf|vdprintf|puts|fputs|putchar|putc|fputc|perror|psignal|fwrite)[ \t]*\\("
         OR line MATCHES "std::(cout|cerr|clog|print|println)([^A-Za-z0-9_]|$)"
         OR line MATCHES "(^|[^A-Za-z0-9_])(stdout|stderr)([^A-Za-z0-9_]|$)"
         OR line MATCHES "(^|[^A-Za-z0-9_])writev?[ \t]*\\([ \t]*(1|2|STDOUT_FILENO|STDERR_FILENO)[ \t]*,"))
      list(APPEND found "${path}: prints, outside main.cpp, run_report.cpp and progress.cpp: ${line}")
    endif()
  endforeach()
  # What is included is a string, so it is read before the strings go.
  string(REGEX MATCHALL "(^|\n)[ \t]*#[ \t]*include[ \t]*[<\"][^>\"\n]+" includes "${text}")
  foreach(include IN LISTS includes)
    if(path MATCHES "^src/codec/")
      string(REGEX REPLACE ".*[<\"]" "" included "${include}")
      get_filename_component(included_name "${included}" NAME)
      if(included MATCHES "(^|/)app/" OR (included_name IN_LIST app_files AND NOT included_name IN_LIST codec_files))
        list(APPEND found "${path}: the engine includes the program's ${included}")
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(failures "")
file(GLOB app_paths RELATIVE "${SOURCE_DIR}/src/app" "${SOURCE_DIR}/src/app/*.cpp" "${SOURCE_DIR}/src/app/*.hpp")
file(GLOB codec_paths RELATIVE "${SOURCE_DIR}/src/codec" "${SOURCE_DIR}/src/codec/*.cpp" "${SOURCE_DIR}/src/codec/*.hpp")
set(app_files ${app_paths})
set(codec_files ${codec_paths})
list(LENGTH app_files app_count)
list(LENGTH codec_files codec_count)
if(app_count LESS 20 OR codec_count LESS 8)
  message(FATAL_ERROR "found only ${app_count} files in src/app and ${codec_count} in src/codec")
endif()

# Each planted line breaks a rule; each sound line breaks none.
set(planted
  "src/app/stage.cpp|#if defined(O_TMPFILE)"
  "src/app/stage.cpp|#  ifdef __linux__"
  "src/app/durability.cpp|#if defined(TENVIK_HAVE_SYNCFS) && !defined(TENVIK_PORTABLE)"
  "src/app/output_open.cpp|#elif defined(__APPLE__) || \\\n    defined(__FreeBSD__)"
  "src/app/output_open.cpp|    std::fprintf(stderr, \"%s\\n\", text)__SEMICOLON__"
  "src/app/lock.cpp|    (void)::write(STDERR_FILENO, \"x\", 1)__SEMICOLON__"
  "src/app/stage.cpp|    std::cerr << name__SEMICOLON__"
  "src/app/temporary.cpp|    puts(name)__SEMICOLON__"
  "src/codec/byte_stream.cpp|    std::fputs(\"x\", f)__SEMICOLON__"
  "src/codec/c_api.cpp|#include \"app/messages.hpp\""
  "src/codec/c_api.cpp|#include \"../app/capabilities.hpp\""
  "src/codec/block_coder.cpp|#include \"unique_fd.hpp\"")
set(sound
  "src/app/stage.cpp|#if defined(TENVIK_HAVE_O_TMPFILE) && defined(TENVIK_HAVE_PROC_FD)"
  "src/app/output_guard.cpp|#if defined(SIGRTMIN) && defined(SIGRTMAX)"
  "src/app/capabilities.hpp|#if defined(__linux__) && !defined(TENVIK_PORTABLE)"
  "src/app/descriptors.cpp|    if (std::strcmp(name, \"/dev/stdout\") == 0) return STDOUT_FILENO__SEMICOLON__"
  "src/app/stage.cpp|    std::snprintf(text, sizeof text, \"%s\", name)__SEMICOLON__  // no printf here"
  "src/app/main.cpp|    std::fputs(tenvik::messages::usage, stdout)__SEMICOLON__"
  "src/app/progress.cpp|    ::write(STDERR_FILENO, text, length)__SEMICOLON__"
  "src/codec/check.cpp|    std::fprintf(stderr, \"%s\", text)__SEMICOLON__"
  "src/codec/c_api.cpp|#include \"check.hpp\"")
foreach(kind IN ITEMS planted sound)
  foreach(case IN LISTS ${kind})
    string(REPLACE "__SEMICOLON__" ";" case "${case}")
    string(FIND "${case}" "|" bar)
    string(SUBSTRING "${case}" 0 ${bar} path)
    math(EXPR from "${bar} + 1")
    string(SUBSTRING "${case}" ${from} -1 text)
    violations("${path}" "${text}\n" found)
    if(kind STREQUAL "planted" AND found STREQUAL "")
      list(APPEND failures "the rules miss a planted violation in ${path}: ${text}")
    elseif(kind STREQUAL "sound" AND NOT found STREQUAL "")
      list(APPEND failures "the rules refuse a sound line: ${found}")
    endif()
  endforeach()
endforeach()

foreach(dir IN ITEMS app codec)
  foreach(file IN LISTS ${dir}_files)
    file(READ "${SOURCE_DIR}/src/${dir}/${file}" text)
    violations("src/${dir}/${file}" "${text}" found)
    list(APPEND failures ${found})
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
message(STATUS "src/app (${app_count} files) and src/codec (${codec_count} files) keep their rules")
