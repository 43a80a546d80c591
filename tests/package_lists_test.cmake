# SPDX-License-Identifier: MIT
#
# The Debian package lists of scripts/debian-packages/, which the README's
# commands and CI install, and the docs that name their packages in prose
# agree: the README and INSTALL.md name what building needs as the list
# to-build holds it, and every package of to-test is named in
# CONTRIBUTING.md's table of what each test needs.
#
#   cmake -DSOURCE_DIR=... -P package_lists_test.cmake
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

# A list's packages: one a line, "#" starting a comment.
function(read_list name out)
  file(STRINGS "${SOURCE_DIR}/scripts/debian-packages/${name}" lines)
  set(packages "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line MATCHES " ")
      fail("scripts/debian-packages/${name}: more than one package on the line '${line}'")
    elseif(NOT line STREQUAL "")
      list(APPEND packages "${line}")
    endif()
  endforeach()
  if(packages STREQUAL "")
    fail("scripts/debian-packages/${name} lists no package")
  endif()
  set(${out} "${packages}" PARENT_SCOPE)
endfunction()

read_list(to-build building)
read_list(to-test testing)
read_list(ci ci)

list(JOIN building " " named)
foreach(doc IN ITEMS README.md INSTALL.md)
  file(READ "${SOURCE_DIR}/${doc}" text)
  string(REGEX REPLACE "[ \n]+" " " text "${text}")
  string(FIND "${text}" "`${named}`" at)
  if(at EQUAL -1)
    fail("${doc} does not name what building needs as scripts/debian-packages/to-build lists it: `${named}`")
  endif()
endforeach()

file(READ "${SOURCE_DIR}/CONTRIBUTING.md" contributing)
string(FIND "${contributing}" "\n## What each test needs\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "CONTRIBUTING.md has no section 'What each test needs'")
endif()
string(SUBSTRING "${contributing}" ${start} -1 table)
string(FIND "${table}" "\n## " end)  # the next section, after this heading's own
string(SUBSTRING "${table}" 1 -1 rest)
string(FIND "${rest}" "\n## " end)
string(SUBSTRING "${rest}" 0 ${end} table)
# The names inside backticks, each a word.
string(REGEX MATCHALL "`[^`]+`" spans "${table}")
set(words "")
foreach(span IN LISTS spans)
  string(REGEX REPLACE "[` ]+" ";" span_words "${span}")
  list(APPEND words ${span_words})
endforeach()
foreach(package IN LISTS testing)
  if(NOT package IN_LIST words)
    fail("CONTRIBUTING.md's table of what each test needs does not name ${package}, which scripts/debian-packages/to-test lists")
  endif()
endforeach()
# A package in two lists would be installed by one purpose for another's sake.
foreach(package IN LISTS testing ci)
  if(package IN_LIST building)
    fail("${package} is in scripts/debian-packages/to-build and in another list")
  endif()
endforeach()
foreach(package IN LISTS ci)
  if(package IN_LIST testing)
    fail("${package} is in scripts/debian-packages/to-test and in ci")
  endif()
endforeach()

finish_checks("package list" "the package lists and the docs agree")
