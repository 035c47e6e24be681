# The window's extraction run, timed offscreen (bench/window_run.sh compares
# it with note-gleaner-cli). Included from bench/CMakeLists.txt.
if(NOT QNG_READER_ONLY)
  add_executable(window-run-bench ${CMAKE_CURRENT_LIST_DIR}/window_run.cpp)
  target_link_libraries(window-run-bench PRIVATE qng_app)
endif()

# "Save Results As Excel File" over a million rows, timed in the window.
if(NOT QNG_READER_ONLY)
  add_executable(excel-export-bench ${CMAKE_CURRENT_LIST_DIR}/excel_export_bench.cpp)
  target_link_libraries(excel-export-bench PRIVATE qng_app)
endif()
