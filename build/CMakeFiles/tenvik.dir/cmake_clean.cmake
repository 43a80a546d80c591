file(REMOVE_RECURSE
  "CMakeFiles/tenvik.dir/src/app/files.cpp.o"
  "CMakeFiles/tenvik.dir/src/app/files.cpp.o.d"
  "CMakeFiles/tenvik.dir/src/app/main.cpp.o"
  "CMakeFiles/tenvik.dir/src/app/main.cpp.o.d"
  "CMakeFiles/tenvik.dir/src/app/output_guard.cpp.o"
  "CMakeFiles/tenvik.dir/src/app/output_guard.cpp.o.d"
  "CMakeFiles/tenvik.dir/src/app/run_report.cpp.o"
  "CMakeFiles/tenvik.dir/src/app/run_report.cpp.o.d"
  "tenvik"
  "tenvik.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tenvik.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
