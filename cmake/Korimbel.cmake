# Shared helpers for the folder libraries and the tests.

# Qt headers that nearly every source includes, compiled once per library.
set(KORIMBEL_PCH_HEADERS
  <QObject> <QString> <QList> <QHash> <QVariant> <QJsonObject> <QJsonArray> <QJsonValue>
  <QUrl> <QDateTime> <optional> <vector> <functional>)

# korimbel_library(NAME DIR dir [RECURSE] [EXCLUDE file...] [LIBS lib...])
# Every .cpp/.h in the folder belongs to the library, so adding a class needs no CMake edit.
function(korimbel_library name)
  cmake_parse_arguments(K "RECURSE" "DIR" "EXCLUDE;SOURCES;LIBS" ${ARGN})
  if(K_SOURCES)
    set(files ${K_SOURCES})
  elseif(K_RECURSE)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${K_DIR}/*.cpp ${K_DIR}/*.h)
  else()
    file(GLOB files CONFIGURE_DEPENDS ${K_DIR}/*.cpp ${K_DIR}/*.h)
  endif()
  foreach(ex ${K_EXCLUDE})
    list(FILTER files EXCLUDE REGEX "/${ex}$")
  endforeach()
  list(FILTER files INCLUDE REGEX "\\.cpp$|\\.h$")
  if(NOT files MATCHES "\\.cpp")
    # A folder whose classes are still to come still builds.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "namespace {}\n")
    set_source_files_properties(${stub} PROPERTIES SKIP_AUTOMOC ON)
    list(APPEND files ${stub})
  endif()
  add_library(${name} STATIC ${files})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${K_LIBS})
  target_precompile_headers(${name} PRIVATE ${KORIMBEL_PCH_HEADERS})
endfunction()

# korimbel_tests(DIR dir LIBS lib... [ENV var=value...])
# Each tst_*.cpp in the folder becomes one QtTest executable and one CTest test.
function(korimbel_tests)
  cmake_parse_arguments(K "" "DIR;LABEL" "LIBS;ENV" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${K_DIR}/tst_*.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "^tst_" "" short ${name})
    set(target test_${short})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE korimbel_testsupport Qt6::Test ${K_LIBS})
    add_test(NAME ${short} COMMAND ${target})
    set_tests_properties(${short} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KORIMBEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;KORIMBEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};${K_ENV}"
      TIMEOUT 300
      LABELS "${K_LABEL}")
  endforeach()
endfunction()
