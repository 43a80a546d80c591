# SPDX-License-Identifier: MIT
#
# NEWS.md is where each version's changes are written, once.  This reads it
# and gives the build what is made from it:
#   TENVIK_RELEASE_DATE        the date of this version's entry (YYYY-MM-DD),
#                              the manual page's date, or "unreleased" when
#                              NEWS.md has no entry for this version yet;
#   tenvik_news_changelog()    writes the Debian package's changelog, one
#                              entry per version, in Debian's format.
# An entry is a heading "## VERSION (YYYY-MM-DD)" and its bullets, "- "
# with continuation lines indented by two spaces.

file(READ "${PROJECT_SOURCE_DIR}/NEWS.md" tenvik_news)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/NEWS.md")
string(REGEX MATCHALL "\n## [0-9]+\\.[0-9]+\\.[0-9]+ \\([0-9]+-[0-9]+-[0-9]+\\)\n" tenvik_news_headings
  "${tenvik_news}")
set(TENVIK_RELEASE_DATE unreleased)
foreach(heading IN LISTS tenvik_news_headings)
  if(heading MATCHES "## ${PROJECT_VERSION} \\(([0-9-]+)\\)")
    set(TENVIK_RELEASE_DATE "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(TENVIK_RELEASE_DATE STREQUAL "unreleased" AND PROJECT_IS_TOP_LEVEL)
  message(WARNING "NEWS.md has no entry \"## ${PROJECT_VERSION} (YYYY-MM-DD)\" for this version: "
    "the manual page says \"unreleased\", and the test versions_agree fails until it has one.")
endif()

# The day of the week of `date` (YYYY-MM-DD) as Debian's changelog names it.
function(tenvik_rfc2822_date date var)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${date}")
  set(y ${CMAKE_MATCH_1})
  math(EXPR m "${CMAKE_MATCH_2} + 0")
  math(EXPR d "${CMAKE_MATCH_3} + 0")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)  # Sakamoto's: 0 is a Sunday
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} t)
  if(m LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR wday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${t} + ${d}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${wday} day)
  list(GET months ${i} month)
  if(d LESS 10)
    set(d "0${d}")
  endif()
  set(${var} "${day}, ${d} ${month} ${CMAKE_MATCH_1} 12:00:00 +0000" PARENT_SCOPE)
endfunction()

# Writes NEWS.md as a Debian changelog into `path`, signed by `maintainer`.
function(tenvik_news_changelog path maintainer)
  set(text "${tenvik_news}")
  set(changelog "")
  while(text MATCHES "\n## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9-]+)\\)\n(.*)$")
    set(version "${CMAKE_MATCH_1}")
    set(date "${CMAKE_MATCH_2}")
    set(rest "${CMAKE_MATCH_3}")
    # The entry runs to the next heading.
    string(FIND "${rest}" "\n## " next)
    if(next EQUAL -1)
      set(body "${rest}")
      set(text "")
    else()
      string(SUBSTRING "${rest}" 0 ${next} body)
      string(SUBSTRING "${rest}" ${next} -1 text)
    endif()
    string(STRIP "${body}" body)
    string(REPLACE "`" "" body "${body}")
    string(REGEX REPLACE "(^|\n)- " "\\1  * " body "${body}")
    string(REGEX REPLACE "\n  ([^ *])" "\n    \\1" body "${body}")
    string(REGEX REPLACE "\n\n+" "\n" body "${body}")
    tenvik_rfc2822_date("${date}" stamp)
    string(APPEND changelog "tenvik (${version}) unstable; urgency=medium\n\n${body}\n\n"
      " -- ${maintainer}  ${stamp}\n\n")
  endwhile()
  string(REGEX REPLACE "\n\n$" "\n" changelog "${changelog}")
  # Through a copy that is replaced only when it differs, so that a
  # configure that changes nothing rebuilds nothing.
  file(WRITE "${path}.new" "${changelog}")
  configure_file("${path}.new" "${path}" COPYONLY)
  file(REMOVE "${path}.new")
endfunction()
